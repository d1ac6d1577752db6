// The adapter and virtual-function chooser: the list lines, the selection screen with its
// blink, description and impersonation keys, the line-mode prompt, and the rescan after an
// impersonation.
#include "zut/src/zutgraphlib.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kel/src/device_i.h"
#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "vemb/src/vembapi.h"
#include "zut/src/zutcmdline.h"
#include "zut/src/zutcontl.h"
#include "zut/src/zutos_i.h"
#include "zut/src/zutout_i.h"

namespace {

// The chooser's settings, process-wide.
struct ZUT_CHOOSER_STATE {
    uint8_t AlwaysChoose = 1;
    uint8_t Impersonation = 0;
    uint8_t InterfaceNames = 0;  // the description shows the interface name, not the branding
    uint8_t ListChanged = 0;
    uint8_t Exit = 0;
};
ZUT_CHOOSER_STATE ZutChooser;

constexpr std::array<const char*, 10> ZutPciClassNames = {
    "Legacy Device",       "Mass storage controller", "Network Controller", "Display Adapter",
    "Multimedia Device",   "Memory Controller",       "Bridge Device",      "Simple Communication Controller",
    "System Device",       "USB Device",
};
constexpr char ZutUnknownDevice[] = "Unknown Device";
constexpr char ZutInUseText[] = "*** Currently in-use adapter - do not select! ***";
constexpr char ZutNoDevicesMessage[] = "No devices located";
constexpr char ZutNotSupportedMessage[] = "Not Supported by this adapter";
constexpr uint32_t ZUT_DESCRIPTION_LIMIT = 49;
constexpr uint32_t ZUT_LIST_LINE_SIZE = 192;
constexpr uint32_t ZUT_CHOOSER_TOP = 3;
constexpr uint32_t ZUT_CHOOSER_LEFT = 1;
constexpr uint8_t ZUT_CHOOSER_PAGE = 17;
constexpr int32_t ZUT_CHOOSE_AGAIN = -1;

// MAC types whose LED blinks in one long call.
constexpr uint64_t ZUT_MAC_BLINK_ONCE = 69;
constexpr uint64_t ZUT_MAC_BLINK_ONCE_WITH_MEDIA = 70;
constexpr uint32_t ZUT_MEDIA_BLINK_ONCE = 3;

// The device's description as the list shows it, at most 49 characters.
void _ZutDescription(const KEL_DEVICE_LOCATION& Location, char* Text, size_t Size)
{
    char name[256] = {};
    uint32_t length = sizeof(name);
    if (ZutChooser.InterfaceNames != 0) {
        KelGetLocationConnectionName(&Location, name, &length);
    } else {
        KelGetDeviceBrandingString(&Location, name, &length);
    }
    name[sizeof(name) - 1] = '\0';
    snprintf(Text, Size, "%.*s", static_cast<int>(ZUT_DESCRIPTION_LIMIT), name);
}

// One list line: number, description (or the class of an unsupported device), vendor and
// device ID, and bus, device and function.
void _ZutListLine(uint32_t Number, const char* Description, uint32_t BaseClass, uint16_t VendorId, uint16_t DeviceId,
                  const KEL_DEVICE_LOCATION& Location, char* Line)
{
    char text[ZUT_LIST_LINE_SIZE - 32];
    if (strstr(Description, ZutUnknownDevice) != nullptr) {
        char className[80];
        uint32_t length = sizeof(className);
        ZutGetPciClassName(BaseClass, className, &length);
        snprintf(text, sizeof(text), " %-2.2u) Unsupported %s", Number, className);
        ZutPadString(text, 42, ' ');
    } else {
        snprintf(text, sizeof(text), " %-2.2u) %s", Number, Description);
        ZutPadString(text, 54, ' ');
    }
    snprintf(Line, ZUT_LIST_LINE_SIZE, "%s %04X-%04X  %3d:%02d.%01d ", text, VendorId, DeviceId, Location.Bus,
             Location.DeviceFunction & 0x1F, Location.DeviceFunction >> 5);
}

// The IDs are those of the node's device record, which carries an impersonated device ID.
void _ZutNodeLine(VEMB_ADAPTER_NODE* Node, uint32_t Number, const char* Description, char* Line)
{
    const KEL_DEVICE* device = VembGetAdapterDeviceInformation(Node);
    const KEL_DEVICE_LOCATION* location = VembGetAdapterLocation(Node);
    _ZutListLine(Number, Description, device->BaseClass, device->VendorID, device->DeviceID, *location, Line);
}

bool _ZutSameFunction(const KEL_DEVICE_LOCATION& A, const KEL_DEVICE_LOCATION& B)
{
    return A.Bus == B.Bus && A.DeviceFunction == B.DeviceFunction;
}

void _ZutDrawChooserFrame(const ZUT_SELECTION_SCREEN* Screen, uint32_t Count, const char* Title)
{
    const ZUT_COLOR_SCHEME* scheme = ZutGetColorScheme();
    const bool shadow = scheme->Shadow != 0;
    ZUT_SCREEN_BOX box{};
    box.Top = static_cast<uint8_t>(Screen->Top - 1);
    box.Left = Screen->Left;
    box.Bottom = static_cast<uint8_t>((Count > 16 ? 23 : Count + 6) - (shadow ? 0 : 1));
    box.Right = static_cast<uint8_t>(79 - 2 * Screen->Left + (shadow ? 1 : 0));
    box.UseScheme = 1;
    box.Title = Title;
    ZutDrawScreenBox(&box);
    ZUT_COLOR_KEEPER keeper;
    _ZutSetColors(scheme->HotKeyForeground, scheme->Window.Background);
    ZutPrintAt(Screen->Top, Screen->Left + 2u, "%s",
               "Num Description                                       Device-Id  Location");
    const uint32_t bottom = ZutGetBottomRow();
    ZutPrintAt(bottom - 1, 1, "%s",
               ZutChooser.Impersonation != 0
                   ? " Select = Up/Down/[Enter]   Exit = X    Blink Adapter = B   Impersonate = I"
                   : "    Select = Up/Down   Action = [Enter]    Exit = X    Blink Adapter = B");
    ZutPrintAt(bottom, 1, "%s", "    Switch Description = N");
}

// The selection screen of the chooser: not centred, no frame of its own, 17 rows a page.
void _ZutPrepareChooserScreen(ZUT_SELECTION_SCREEN* Screen)
{
    ZutClearScreen();
    ZutInitializeSelectionScreen(Screen);
    ZutSetSelectionFrame(Screen, 0, ZUT_SCHEME_COLOR, ZUT_SCHEME_COLOR);
    Screen->InnerFrame = 0;
    Screen->Shadow = 0;
    Screen->Centered = 0;
    Screen->Top = ZUT_CHOOSER_TOP;
    Screen->Left = ZUT_CHOOSER_LEFT;
    // The column header stands on the row a scrolling list's top mark would take.
    Screen->OwnerHeader = 1;
    ZutSetSelectionItemHotKeys(Screen, 1);
    ZutSetSelectionPageSize(Screen, ZUT_CHOOSER_PAGE, 0);
}

void _ZutAddExitItem(ZUT_SELECTION_SCREEN* Screen)
{
    char exitText[80] = "     Exit";
    ZutPadString(exitText, 75, ' ');
    ZutAddSelectionItem(Screen, exitText, 0, 'X', nullptr);
}

// Runs the vertical selection from item 0: the chosen item's index, or -1 for Esc.
int32_t _ZutRunChooserSelection(ZUT_SELECTION_SCREEN* Screen)
{
    ZutSetSelectedItem(Screen, 0);
    uint8_t choice = 255;
    ZutShowSelectionScreen(Screen, &choice);
    return choice >= 254 ? ZUT_CHOOSE_AGAIN : choice;
}

// ---- keys of the selection screen ----

void _ZutBlinkAdapterKey(void* Data, int32_t Index)
{
    auto* list = static_cast<VEMB_ADAPTER_NODE*>(Data);
    VEMB_ADAPTER_NODE* node = Index >= 0 ? VembGetAdapterFromList(list, static_cast<uint32_t>(Index)) : nullptr;
    if (node == nullptr) {
        return;
    }
    const KEL_DEVICE_LOCATION location = *VembGetAdapterLocation(node);
    if (!KelIsDeviceSupported(&location)) {
        ZutShowMessageFormatted("This device is not a supported network adapter");
        return;
    }
    if (VembGetAdapterHandle(node) != nullptr) {
        return;
    }
    const uint32_t module = KelGetDeviceModuleId(&location);
    const uint32_t flags = module == 5 || module == 7 ? 0x60000000u : 0u;
    if (VembInitializeAdapterNode(location, nullptr, 1, flags, node) != KEL_SUCCESS ||
        VembGetAdapterHandle(node) == nullptr) {
        ZutShowErrorFormatted("Adapter could not be initialized for blinking");
        return;
    }
    KEL_ADAPTER_HANDLE handle = VembGetAdapterHandle(node);
    ZutShowMessageWindow("Blinking Adapter, press [ESC] to stop..", 0, 0, ZUT_SCHEME_COLOR, ZUT_SCHEME_COLOR);
    const uint64_t mac = KelGetMacType(handle);
    if (mac == ZUT_MAC_BLINK_ONCE || (mac == ZUT_MAC_BLINK_ONCE_WITH_MEDIA && KelGetMediaType(handle) == ZUT_MEDIA_BLINK_ONCE)) {
        KelBlinkAdapterLedEx(handle, 1, 250);
    } else {
        for (uint32_t round = 0; round < 10; ++round) {
            KelBlinkAdapterLed(handle, 1, 250);
            ZUT_KEY key{};
            if (ZutReadKeyNoWait(&key) == KEL_SUCCESS && key.Plain == 0 && key.Code == ZUT_KEY_ESC) {
                break;
            }
        }
    }
    ZutRestoreSavedScreen();
    VembReleaseAdapter(node);
}

void _ZutToggleDescriptionKey(void*, int32_t)
{
    if (ZutChooser.InterfaceNames != 0) {
        ZutChooser.InterfaceNames = 0;
        ZutShowMessage("Showing branding name as description.\nRefresh selection window using ESC.", ZUT_MESSAGE_OK, 0);
    } else {
        ZutChooser.InterfaceNames = 1;
        ZutShowMessage("Showing friendly interface name as description.\nRefresh selection window using ESC.",
                       ZUT_MESSAGE_OK, 0);
    }
}

void _ZutImpersonateDeviceKey(void* Data, int32_t Index)
{
    auto* list = static_cast<VEMB_ADAPTER_NODE*>(Data);
    VEMB_ADAPTER_NODE* node = Index >= 0 ? VembGetAdapterFromList(list, static_cast<uint32_t>(Index)) : nullptr;
    KEL_PCI_DEVICE* record = node != nullptr ? VembGetAdapterPciDevice(node) : nullptr;
    if (record == nullptr) {
        return;
    }
    char current[8];
    snprintf(current, sizeof(current), "%04X", record->DeviceID);
    const char* answer = ZutInputBox(
        "Please enter the device ID to substitute (Vendor ID will be automatically set to 0x8086)\n\nCommon IDs - "
        "1079 (Embrelo), 105E (Byrolt), 1229 (10/100), 10A7 (Celvak), 10C8 (Cadrek):",
        current, 1, 0);
    if (answer == nullptr || answer[0] == '\0') {
        return;
    }
    const uint16_t id = static_cast<uint16_t>(ZutHexStringToNumber(answer));
    if (id != record->DeviceID || record->VendorID != 0x8086) {
        // Only a device ID the library took is reported as set.
        if (KelSetDeviceIdOverride(VembGetAdapterLocation(node), id, record) == KEL_SUCCESS) {
            ZutShowMessageFormatted("The device has been set to device id 0x%04x. Press [ESC] at the device "
                                    "selection screen if you wish to refresh the device listing",
                                    id);
        }
    }
    ZutChooser.ListChanged = 1;
}

// The virtual-function chooser's keys: its data is no adapter list.
void _ZutVirtualFunctionKey(void*, int32_t)
{
    ZutShowMessageFormatted("%s", ZutNotSupportedMessage);
}

// ---- the adapter list on screen and in line mode ----

int32_t _ZutChooseAdapterScreen(VEMB_ADAPTER_NODE* List, uint32_t Count, const KEL_DEVICE_LOCATION* InUse)
{
    ZUT_SELECTION_SCREEN screen{};
    _ZutPrepareChooserScreen(&screen);
    char title[80];
    if (Count < 18) {
        snprintf(title, sizeof(title), "%s", "[Select a Device]");
    } else {
        snprintf(title, sizeof(title), "[Select a Device (%u found)]", Count);
    }
    _ZutDrawChooserFrame(&screen, Count, title);
    ZutAddSelectionHotKey(&screen, _ZutBlinkAdapterKey, 'b', List);
    ZutAddSelectionHotKey(&screen, _ZutToggleDescriptionKey, 'n', List);
    if (ZutChooser.Impersonation != 0) {
        ZutAddSelectionHotKey(&screen, _ZutImpersonateDeviceKey, 'i', List);
    }
    // The items' nodes: a missing node is left out, the numbers stay those of the list.
    std::vector<int32_t> nodeOfItem;
    for (uint32_t i = 0; i < Count; ++i) {
        VEMB_ADAPTER_NODE* node = VembGetAdapterFromList(List, i);
        if (node == nullptr) {
            continue;
        }
        char description[ZUT_LIST_LINE_SIZE];
        if (InUse != nullptr && _ZutSameFunction(*VembGetAdapterLocation(node), *InUse)) {
            snprintf(description, sizeof(description), "%s", ZutInUseText);
        } else {
            _ZutDescription(*VembGetAdapterLocation(node), description, sizeof(description));
        }
        char line[ZUT_LIST_LINE_SIZE];
        _ZutNodeLine(node, i + 1, description, line);
        ZutAddSelectionItem(&screen, line, 0, 0, nullptr);
        nodeOfItem.push_back(static_cast<int32_t>(i));
    }
    _ZutAddExitItem(&screen);
    nodeOfItem.push_back(static_cast<int32_t>(Count));
    const int32_t chosen = _ZutRunChooserSelection(&screen);
    ZutFreeSelectionScreen(&screen);
    if (chosen < 0 || static_cast<size_t>(chosen) >= nodeOfItem.size()) {
        return ZUT_CHOOSE_AGAIN;
    }
    return nodeOfItem[static_cast<size_t>(chosen)];
}

// A decimal number of digits only.
bool _ZutParseNumber(const char* Text, uint32_t* Number)
{
    if (Text[0] == '\0' || strspn(Text, "0123456789") != strlen(Text)) {
        return false;
    }
    *Number = static_cast<uint32_t>(strtoul(Text, nullptr, 10));
    return true;
}

int32_t _ZutChooseAdapterText(VEMB_ADAPTER_NODE* List, uint32_t Count)
{
    ZutClearScreen();
    ZutChooser.Exit = 0;
    for (uint32_t i = 0; i < Count; ++i) {
        VEMB_ADAPTER_NODE* node = VembGetAdapterFromList(List, i);
        if (node == nullptr) {
            continue;
        }
        char description[ZUT_LIST_LINE_SIZE];
        _ZutDescription(*VembGetAdapterLocation(node), description, sizeof(description));
        char line[ZUT_LIST_LINE_SIZE];
        _ZutNodeLine(node, i + 1, description, line);
        printf("%s\n", line);
    }
    for (;;) {
        printf("\n%s", KelIsDriverlessMode() ? "Enter Device Number or 'exit' to quit (Driverless Mode): "
                                             : "Enter Device Number or 'exit' to quit: ");
        fflush(stdout);
        char answer[8] = {};
        ZutReadLine(answer, 5, ZUT_CHARACTERS_ANY, 0, 0);
        ZutStringToLower(answer);
        if (strcmp(answer, "exit") == 0 || strcmp(answer, "quit") == 0) {
            ZutChooser.Exit = 1;
            return ZUT_CHOOSE_AGAIN;
        }
        uint32_t number = 0;
        if (_ZutParseNumber(answer, &number) && number >= 1 && number <= Count) {
            return static_cast<int32_t>(number - 1);
        }
    }
}

void _ZutReportNoDevices()
{
    if (ZutIsFullScreen() != 0) {
        ZutShowMessage(ZutNoDevicesMessage, ZUT_MESSAGE_OK, 0);
    } else {
        printf("\nNo device located");
        fflush(stdout);
    }
}

// ---- virtual functions ----

int32_t _ZutChooseVirtualFunctionScreen(const KEL_DEVICE_LOCATION* Locations, uint32_t Count)
{
    ZUT_SELECTION_SCREEN screen{};
    _ZutPrepareChooserScreen(&screen);
    char title[80];
    if (Count < 18) {
        snprintf(title, sizeof(title), "%s", "[Select a Virtual Function]");
    } else {
        snprintf(title, sizeof(title), "[Select a Virtual Function (%u found)]", Count);
    }
    _ZutDrawChooserFrame(&screen, Count, title);
    ZutAddSelectionHotKey(&screen, _ZutVirtualFunctionKey, 'b', nullptr);
    if (ZutChooser.Impersonation != 0) {
        ZutAddSelectionHotKey(&screen, _ZutVirtualFunctionKey, 'i', nullptr);
    }
    for (uint32_t i = 0; i < Count; ++i) {
        char name[256] = {};
        uint32_t length = sizeof(name);
        KelGetDeviceBrandingString(&Locations[i], name, &length);
        name[sizeof(name) - 1] = '\0';
        char description[ZUT_LIST_LINE_SIZE];
        snprintf(description, sizeof(description), "%.*s", static_cast<int>(ZUT_DESCRIPTION_LIMIT), name);
        KEL_DEVICE device{};
        KelGetDeviceInformation(Locations[i], &device);
        char line[ZUT_LIST_LINE_SIZE];
        _ZutListLine(i + 1, description, device.BaseClass, device.VendorID, device.DeviceID, Locations[i], line);
        ZutAddSelectionItem(&screen, line, 0, 0, nullptr);
    }
    _ZutAddExitItem(&screen);
    const int32_t chosen = _ZutRunChooserSelection(&screen);
    ZutFreeSelectionScreen(&screen);
    return chosen;
}

}  // namespace

void ZutGetPciClassName(uint32_t BaseClass, char* Buffer, uint32_t* Length)
{
    if (Buffer == nullptr || Length == nullptr || *Length < 80) {
        return;
    }
    const char* name = BaseClass < ZutPciClassNames.size() ? ZutPciClassNames[BaseClass] : ZutUnknownDevice;
    snprintf(Buffer, *Length, "%s", name);
    *Length = static_cast<uint32_t>(strlen(name));
}

void ZutSetAlwaysChooseAdapter(uint8_t Flag)
{
    ZutChooser.AlwaysChoose = Flag;
}

void ZutSetImpersonationEnabled(uint8_t Flag)
{
    ZutChooser.Impersonation = Flag;
}

uint32_t ZutGetAdapterCount(uint32_t ScanFlags)
{
    VEMB_ADAPTER_NODE* list = nullptr;
    if (VembGenerateAdapterList(ScanFlags, 0, &list) != KEL_SUCCESS) {
        VembFreeAdapterList(&list);
        return 0;
    }
    const uint32_t count = VembGetAdapterCount(list);
    VembFreeAdapterList(&list);
    return count;
}

KEL_STATUS ZutSelectAdapterEx(uint32_t ScanFlags, const KEL_DEVICE_LOCATION* InUseLocation,
                              KEL_DEVICE_LOCATION* Location)
{
    if (Location == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    memset(Location, 0, sizeof(*Location));
    VEMB_ADAPTER_NODE* list = nullptr;
    if (VembGenerateAdapterList(ScanFlags, 0, &list) != KEL_SUCCESS) {
        VembFreeAdapterList(&list);
        _ZutReportNoDevices();
        return ZUT_STATUS_USER_EXIT;
    }
    uint32_t count = VembGetAdapterCount(list);
    if (count == 1 && ZutChooser.AlwaysChoose == 0) {
        *Location = *VembGetAdapterLocation(list);
        VembFreeAdapterList(&list);
        return KEL_SUCCESS;
    }
    if (count == 0) {
        VembFreeAdapterList(&list);
        _ZutReportNoDevices();
        return ZUT_STATUS_USER_EXIT;
    }
    int32_t result = ZUT_CHOOSE_AGAIN;
    ZutChooser.Exit = 0;
    do {
        ZutChooser.ListChanged = 0;
        result = ZutIsFullScreen() != 0 ? _ZutChooseAdapterScreen(list, count, InUseLocation)
                                        : _ZutChooseAdapterText(list, count);
        if (ZutChooser.ListChanged != 0) {
            VembFreeAdapterList(&list);
            count = VembGenerateAdapterList(ScanFlags, 0, &list) == KEL_SUCCESS ? VembGetAdapterCount(list) : 0;
        }
    } while (ZutChooser.Exit == 0 && result == ZUT_CHOOSE_AGAIN);
    KEL_STATUS status = ZUT_STATUS_USER_EXIT;
    if (result >= 0 && static_cast<uint32_t>(result) < count) {
        VEMB_ADAPTER_NODE* node = VembGetAdapterFromList(list, static_cast<uint32_t>(result));
        if (node != nullptr) {
            *Location = *VembGetAdapterLocation(node);
            status = KEL_SUCCESS;
        } else {
            status = ZUT_STATUS_ALLOCATION_FAILED;
        }
    }
    VembFreeAdapterList(&list);
    return status;
}

KEL_STATUS ZutSelectAdapter(uint32_t ScanFlags, KEL_DEVICE_LOCATION* Location)
{
    return ZutSelectAdapterEx(ScanFlags, nullptr, Location);
}

KEL_STATUS ZutSelectVirtualFunction(KEL_ADAPTER_HANDLE Adapter, KEL_DEVICE_LOCATION* Location)
{
    if (Location == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    memset(Location, 0, sizeof(*Location));
    // The count comes with a list of no room: the dispatcher wants a list to fill.
    KEL_DEVICE_LOCATION none{};
    uint32_t count = 0;
    KelGetVirtualFunctionList(Adapter, &none, &count);
    if (count == 0 || count > UINT32_MAX / sizeof(KEL_DEVICE_LOCATION)) {
        return KEL_INVALID_PARAMETER;
    }
    auto* locations = static_cast<KEL_DEVICE_LOCATION*>(KEL_ALLOCATE(count * sizeof(KEL_DEVICE_LOCATION)));
    if (locations == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    memset(locations, 0, count * sizeof(KEL_DEVICE_LOCATION));
    uint32_t listed = count;
    KelGetVirtualFunctionList(Adapter, locations, &listed);
    const uint32_t shown = std::min(count, listed);
    int32_t result = ZUT_CHOOSE_AGAIN;
    do {
        result = _ZutChooseVirtualFunctionScreen(locations, shown);
    } while (result == ZUT_CHOOSE_AGAIN);
    KEL_STATUS status = ZUT_STATUS_USER_EXIT;
    if (static_cast<uint32_t>(result) < shown) {
        *Location = locations[result];
        status = KEL_SUCCESS;
    }
    KEL_FREE(locations);
    return status;
}
