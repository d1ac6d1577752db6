// The window and configuration-window release the modules share.
#include "kel/src/kelwindows.h"

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/esxin/library/esxinjxdriver_i.h"

void KelUnmapAdapterWindow(void** Window, uint64_t* Physical, uint32_t Size)
{
    if (*Window != nullptr) {
        KelUnmapAddress(*Window, *Physical, Size);
    }
    *Window = nullptr;
    *Physical = 0;
}

void KelReleasePciIoWindow(KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (Adapter->PciIoWindow.AddressOffset != 0) {
        KelDestroyMutex(&Adapter->PciIoWindow.Mutex);
        Adapter->PciIoWindow = KEL_PCI_IO_WINDOW{};
    }
}
