// The status registry: the library's static status texts and the codes registered at run time.
#include "kel/src/strings.h"

#include <array>
#include <cstddef>

namespace {

struct StaticRow {
    KEL_STATUS Code;
    const char* Text;
};

// The rows the registry holds from the start, in registry order. 0xC86B6012 appears
// twice; a lookup finds the first text.
constexpr StaticRow StaticRows[] = {
    // Adapter access library (library 0xA): 186 rows
    {0xC86A0002, "Not enough space"},
    {0xC86A0003, "Not Implemented"},
    {0xC86A0004, "Timeout Error"},
    {0xC86A0005, "Feature not enabled in HW"},
    {0xC86A0006, "Configuration failed"},
    {0xC86A0007, "Feature is not supported in current mode"},
    {0xC86A0008, "Status not set"},
    {0xC86A0009, "Resource is busy"},
    {0xC86A0A00, "Admin Queue initialization failed"},
    {0xC86A0A01, "Admin Queue is already initialized"},
    {0xC86A0A02, "Admin Queue command failed"},
    {0xC86A0A03, "Send Admin Queue command failed"},
    {0xC86A0A04, "Admin Queue command timeout"},
    {0xC86A0A05, "Admin Queue API version is not supported by this software"},
    {0xC86A0A06, "Admin Queue critical error"},
    {0xC86A0AB0, "Control Queue not initialized"},
    {0xC86A0AD0, "Tools Admin Queue initialization failed. Queue may be in use"},
    {0xC86A8001, "Initialization Failed"},
    {0xC86A8002, "IO Failure"},
    {0xC86A8003, "Memory Map Address In Use"},
    {0xC86A8004, "Memory Mapping Failed"},
    {0xC86A8005, "Memory Map Address Not Mapped"},
    {0xC86A8006, "Invalid IRQ Vector"},
    {0xC86A8007, "IRQ Vector Init Failed"},
    {0xC86A8008, "Spinlock Failure"},
    {0xC86A8009, "Access Denied"},
    {0xC86A800A, "No Debug Print Support"},
    {0xC86A800B, "Debug Print Failed"},
    {0xC86A800C, "Timer Callback Failed"},
    {0xC86A800E, "No PCI memory resources assigned by BIOS or OS!"},
    {0xC86A800F, "Incorrect OS"},
    {0xC86A8010, "Debug Stack Space Is Full"},
    {0xC86A8011, "Failed to Create Thread"},
    {0xC86A8012, "Initialization Failed. Please unload device driver"},
    {0xC86A8013, "Initialization in DLM Failed. Not capable device driver"},
    {0xC86A8014, "Base driver cannot be unloaded."},
    {0xC86A8015, "Driver is already in use."},
    {0xC86A8016, "Base driver cannot be loaded."},
    {0xC86A8017, "JX driver cannot be loaded."},
    {0xC86A8018, "JX driver cannot be unloaded."},
    {0xC86A8019, "JX driver is not loaded."},
    {0xC86A8020, "JX driver is not installed."},
    {0xC86A8021, "JX driver version is not correct."},
    {0xC86A8022, "JX driver is not connected."},
    {0xC86A8023, "Interface name not found"},
    {0xC86A8024, "Base driver is not connected"},
    {0xC86A8025, "No such file"},
    {0xC86A8026, "Cannot enable transmit"},
    {0xC86A8027, "PCI memory resources are exclusive"},
    {0xC86A8028, "Tool initialization failed. The specified device has a PCIe BAR over the 4GB address threshold accessible by this tool."},
    {0xC86A8029, "This device is not supported by JX driver"},
    {0xC86A4002, "Invalid PCI Slot"},
    {0xC86A4003, "PCI Config is not available"},
    {0xC86A4006, "Not a valid PCI slot"},
    {0xC86A4007, "Invalid bus"},
    {0xC86A4008, "PCI Capability not found"},
    {0xC86A4009, "IO Driver Call failed"},
    {0xC86A4010, "No usable DMA configuration"},
    {0xC86A4011, "PCI Device in D3 state"},
    {0xC86A4012, "CYVRA access failed"},
    {0xC86A4013, "Cannot read device list"},
    {0xC86A2001, "Adapter handle is invalid"},
    {0xC86A2002, "Adapter initialization failed"},
    {0xC86A2003, "Adapter start required for this operation"},
    {0xC86A2004, "Adapter stop failed"},
    {0xC86A2005, "Adapter reset failed"},
    {0xC86A2006, "Invalid MAC register"},
    {0xC86A2007, "Invalid PHY register"},
    {0xC86A2008, "Adapter has no link"},
    {0xC86A2009, "Adapter has no EEPROM"},
    {0xC86A200A, "EEPROM index is bad or out of range"},
    {0xC86A200B, "EEPROM image is bad"},
    {0xC86A200C, "EEPROM write failure"},
    {0xC86A200D, "Flash does not exist"},
    {0x086A200E, "Flash ID is unknown"},
    {0xC86A200F, "Flash index is bad or out of range"},
    {0xC86A2010, "Flash image is bad"},
    {0xC86A2012, "Adapter handle is in use"},
    {0xC86A2013, "Resource allocation failed"},
    {0xC86A2014, "Resource is unavailable"},
    {0xC86A2015, "Connection to driver failed"},
    {0xC86A2016, "Invalid Driver Handle"},
    {0xC86A2017, "IOCTL to driver failed"},
    {0xC86A2018, "IOCTL to invalid function ID"},
    {0xC86A2019, "Hardware Failure"},
    {0xC86A201A, "Adapter is already in use"},
    {0xC86A201B, "EEPROM size is incorrect"},
    {0xC86A201C, "Host interface command failure"},
    {0xC86A201D, "Writing of EEPROM size failed"},
    {0xC86A201E, "Module does not contain validity signature"},
    {0xC86A201F, "This module does not support this device"},
    {0xC86A2020, "OS Device driver must be unloaded for this operation"},
    {0xC86A2021, "The OS device driver could not be reloaded"},
    {0xC86A2022, "The packet size is too large for this adapter"},
    {0xC86A2023, "No receive is pending"},
    {0xC86A2024, "Transmit packet timed out"},
    {0xC86A2025, "Flash could not be erased"},
    {0xC86A2026, "The adapter does not support this feature"},
    {0xC86A2027, "Head Writeback failed"},
    {0xC86A2028, "Adapter is in use for iSCSI and cannot be initialized"},
    {0xC86A2029, "Failed to read EEPROM or EEPROM image."},
    {0xC86A202A, "Failed to calculate Manageability CRC/Checksum."},
    {0xC86A202B, "ASF1 CRC validation failed."},
    {0xC86A202C, "ASF2 Checksum validation failed."},
    {0xC86A202D, "Failed to calculate Manageability CRC/Checksum."},
    {0xC86A202E, "Resource allocation succeeded but allocated less than requested."},
    {0xC86A202F, "The register test for some value failed."},
    {0xC86A2030, "No timestamp found"},
    {0xC86A2031, "Flash is not mapped in the memory BAR"},
    {0xC86A2032, "HMC is not initialized"},
    {0xC86A2033, "Requested HMC page is not allocated"},
    {0xC86A2034, "Requested HMC page is not marked valid"},
    {0xC86A2035, "Flash region protected"},
    {0xC86A2036, "Flash region empty"},
    {0xC86A2037, "Cannot merge EEPROM images"},
    {0xC86A2038, "Pointers in Shadow RAM are corrupted"},
    {0xC86A2039, "FLASHimage authentication failed"},
    {0xC86A203A, "Current firmware authentication failed - try performing full power cycle"},
    {0xC86A203B, "Firmware authentication timeout"},
    {0xC86A203C, "mPHY reading failed"},
    {0xC86A203D, "mPHY writing failed"},
    {0xC86A203E, "Attempt to write RO word failed"},
    {0xC86A203F, "Flash device is too small for this image"},
    {0xC86A2040, "AltRAM read failed"},
    {0xC86A2041, "AltRAM write failed"},
    {0xC86A2042, "Failed to calculate Firmware CRC/Checksum."},
    {0xC86A2043, "Firmware Checksum validation failed."},
    {0xC86A2044, "Different instance of image update in progress, retry again later or try performing full power cycle"},
    {0xC86A2045, "Flash is busy."},
    {0x086A2046, "Flash reading process is active."},
    {0x086A2047, "Flash writing process is active."},
    {0xC86A2048, "Unknown base driver name"},
    {0xC86A2049, "Base driver version not found"},
    {0xC86A2050, "Base driver not found"},
    {0xC86A2051, "Flash write failed"},
    {0xC86A2052, "Flash read failed"},
    {0xC86A2053, "Flash chip is not supported with this function"},
    {0xC86A2054, "Cannot access to registers"},
    {0xC86A2055, "Cannot read BAR address"},
    {0xC86A2056, "EEPROM preservation failed."},
    {0xC86A2059, "Adapter in Recovery Mode"},
    {0xC86A205A, "Lower Security Revision in image"},
    {0xC86A205B, "Base driver does not support this feature"},
    {0x886A205C, "Mac address read from alternate RAM is invalid"},
    {0xC86A205D, "Initialized adapter is in recovery mode, PF context is not equal to zero"},
    {0x886A205E, "EMPR cannot be performed based on information returned by FW"},
    {0xC86A205F, "Cannot perform update using an unsigned module"},
    {0x886A2060, "Cannot check whether netlist is signed"},
    {0x886A2061, "New FW was not activated because the device is in recovery mode. Reboot the system."},
    {0xC86A2062, "Cannot access registers as base driver post-reset reconfiguration is in progress"},
    {0xC86A2063, "NetAdapter driver discovered during initialization."},
    {0xC86A2E00, "NVM Image/Module could not be updated because FW lockdown is in place"},
    {0xC86A2E01, "NVM Image/Module update could not be completed, because it's not started"},
    {0xC86A2E02, "MinSecRev won't be updated for any module."},
    {0xC86A2FFF, "NVM Image/Module update failed."},
    {0xC86A1001, "RSDP BIOS Table was not found"},
    {0xC86A1002, "ACPI BIOS Table was not found"},
    {0xC86A1003, "PCIE BIOS Table was not found"},
    {0xC86A1004, "Failed to disable the queue"},
    {0xC86A1005, "Failed to enable the queue"},
    {0xC86A1007, "Protection Domain Mismatch"},
    {0xC86A1008, "OTP can't be updated"},
    {0xC86A1009, "OTP access failed."},
    {0xC86A100A, "SFP EEPROM access failed."},
    {0xC86A100B, "ICSP Protocol is not enabled."},
    {0xC86A100C, "Unknown Microcontroller Device ID."},
    {0xC86A100D, "Current PHY mode is not supported."},
    {0xC86A1010, "Host interface send command failed"},
    {0xC86A1011, "Incorrect input .txt file with flash devices"},
    {0xC86A1012, "File does not exist, it can not be opened"},
    {0xC86A1020, "ZPK package wasn't loaded properly"},
    {0x086A1021, "ZPK package previously loaded - no work"},
    {0xC86A1022, "ZPK package security error"},
    {0xC86A1023, "Could not get inforamtion from device"},
    {0xC86A1024, "ZPK Package is bad"},
    {0xC86A1025, "Could not read ZPK Package"},
    {0xC86A1026, "Could not get global config lock"},
    {0x886A1027, "Expected FW major API version is newer than expected"},
    {0x886A1028, "Expected FW major API version is older than expected"},
    {0x886A1029, "Expected FW minor API version is newer than expected"},
    {0x886A1030, "Expected FW minor API version is older than expected"},
    {0xC86A1031, "Could not determine link topology"},
    {0xC86A1032, "RDA transaction has failed"},
    {0xC86A1033, "Parsing of TLV has failed"},
    {0xC86A1034, "DPLL FW upgrade failed"},
    {0xC86A1035, "GPIO not found"},
    // Adapter list and diagnostics library (library 0xB): 87 rows
    {0xC86B8001, "Register test failed"},
    {0xC86B8002, "Interrupt test failed"},
    {0xC86B8003, "MAC Loopback test failed"},
    {0xC86B8004, "PHY Loopback test failed"},
    {0xC86B8005, "Transceiver Loopback test failed"},
    {0xC86B8006, "EEPROM test failed"},
    {0xC86B8007, "Link test failed"},
    {0xC86B8008, "Sender test failed"},
    {0xC86B8009, "FIFO test failed"},
    {0xC86B800A, "Interrupt propagation failure"},
    {0xC86B800B, "IP Security Test Failed"},
    {0xC86B800C, "Adapter does not have security features"},
    {0xC86B800D, "Adapter has no modem"},
    {0xC86B800E, "OZV self-diagnostic failed"},
    {0xC86B800F, "OZV cannot run on this adapter"},
    {0xC86B8010, "OZV internal BIST failed"},
    {0xC86B8011, "PHY register test failed"},
    {0xC86B8012, "PHY was not detected"},
    {0xC86B8013, "PHY write failed"},
    {0xC86B8014, "This test or feature is not supported"},
    {0xC86B8015, "The flash test failed"},
    {0xC86B8016, "The script had a syntax error."},
    {0xC86B8017, "The TimeSync test failed"},
    {0xC86B8018, "The onboard fan has failed"},
    {0xC86B8019, "The adapter is overheated. Restart the computer or replace the network adapter if the problem persists."},
    {0xC86B8020, "Adapter did not properly detect Wake Up packet via WUS filter."},
    {0xC86B8021, "Adapter is reporting incorrect failure, or not reporting expected failures."},
    {0xC86B8022, "The expected Low Power Idle state was not achived."},
    {0xC86B8023, "Shadow RAM test failed"},
    {0xC86B8024, "DMAC test failed"},
    {0xC86B8025, "QAV-SR for 1 queue test failed"},
    {0xC86B8026, "QAV-SR for 2 queues test failed"},
    {0xC86B8027, "QAV Priority test failed"},
    {0xC86B8028, "QAV Constant Fetch Time test failed"},
    {0xC86B8029, "Flash security test failed"},
    {0xC86B8030, "There are no supported tests for this adapter."},
    {0xC86B8031, "IOV test failed"},
    {0xC86B8032, "NVM Auto-load test failed"},
    {0x486B7001, "Responder was not found"},
    {0xC86B7002, "PHY was not found"},
    {0x486B7003, "Cable was not found"},
    {0xC86B7004, "Transmit failure"},
    {0xC86B7005, "Can't force speed"},
    {0xC86B7006, "Can't force duplex"},
    {0xC86B7007, "Can't force link"},
    {0x886B7008, "Unknown link speed"},
    {0x886B7009, "Unknown link duplex"},
    {0x886B700B, "Too many missing packets"},
    {0xC86B700C, "Packet was not sent"},
    {0xC86B700D, "Packet type is invalid"},
    {0x486B700E, "Packet type 'any'"},
    {0x486B700F, "Packet type 'standard'"},
    {0xC86B7010, "Initialization of transmit and receive units failed"},
    {0xC86B7011, "Bad MAC address"},
    {0xC86B7012, "No transmit resource available"},
    {0xC86B7013, "Transmitter is not ready"},
    {0xC86B7014, "Expected packet was not received"},
    {0xC86B7015, "Loopback failed"},
    {0xC86B7016, "Adapter list was not generated"},
    {0xC86B7017, "External loopback failed"},
    {0x486B7018, "Responder was found"},
    {0x486B7019, "EEPROM is unconfigured"},
    {0x486B701A, "Packet failed validation"},
    {0xC86B701B, "Error setting up loopback mode"},
    {0xC86B701C, "LB: No packets were transferred."},
    {0xC86B701D, "Circuit Breaker Test Failed."},
    {0xC86B701E, "VELD Flash Configuration Error."},
    {0xC86B701F, "No compatible link partner or link speed was found."},
    {0x486B7020, "Packet failed validation with VLAN tag"},
    {0xC86B7021, "Test mode not supported by this adapter"},
    {0xC86B7022, "Received an unexpected packet"},
    {0xC86B7023, "Expected RSC packets but none received"},
    {0xC86B7024, "Hw configuration failure"},
    {0x486B6002, "String was not found in string table"},
    {0x486B6004, "Operator termination"},
    {0xC86B6005, "Log file was not written"},
    {0xC86B6006, "Function table init failure"},
    {0xC86B6009, "KEL could not initialize adapter"},
    {0xC86B600B, "Callback could not be registered"},
    {0xC86B600C, "Adapter not ready"},
    {0xC86B600D, "Multi adapter tx/rx list is full"},
    {0xC86B600E, "Multi adapter tx/rx list is empty"},
    {0xC86B6010, "Cable diagnostic falure"},
    {0xC86B6011, "Correlation analysis failed"},
    {0xC86B6012, "Correlation analysis invalid speed or duplex"},
    {0xC86B6012, "PHY configuration failed: link is still up"},
    {0xC86B6013, "Header Type Invalid"},
    // Application library (library 0xC): 17 rows
    {0xC86C0002, "ZUT library initialization failed"},
    {0x486C0003, "No keystroke was read"},
    {0xC86C0004, "Keystroke was unrecognized and could not be decoded"},
    {0xC86C0005, "Attempt to use a foreground color for a background has failed"},
    {0xC86C0006, "ZUT Out of range error"},
    {0xC86C0007, "ZUT unsupported"},
    {0xC86C0008, "Menu is not initialized"},
    {0xC86C0009, "ZUT allocation failed"},
    {0xC86C000A, "ZUT device error"},
    {0xC86C1001, "ZUT command parse list malformed"},
    {0xC86C1002, "ZUT conflict detected in command list"},
    {0xC86C1003, "ZUT invalid command parse option"},
    {0xC86C1004, "ZUT no additional parameters"},
    {0xC86C1005, "ZUT duplicate parameter"},
    {0xC86C1006, "ZUT screen size exceeds maximum vertical resolution"},
    {0xC86C1007, "ZUT screen size exceeds maximum horizontal resolution"},
    {0x486C2000, "ZUT user exit"},
};

static_assert(std::size(StaticRows) == KEL_STATUS_STATIC_ROWS);

constexpr bool RowsAreInLibraryOrder()
{
    for (size_t index = 0; index < std::size(StaticRows); ++index) {
        uint32_t library = (StaticRows[index].Code >> 16) & 0xF;
        uint32_t expected = index < KEL_STATUS_STATIC_ROWS_KEL ? 0xA
                            : index < KEL_STATUS_STATIC_ROWS_KEL + KEL_STATUS_STATIC_ROWS_VEMB ? 0xB
                                                                                               : 0xC;
        if (library != expected || (StaticRows[index].Code & 0x0FF00000) != 0x08600000) {
            return false;
        }
    }
    return true;
}
static_assert(RowsAreInLibraryOrder());

constexpr std::array<KEL_STATUS_ENTRY, KEL_STATUS_TABLE_SIZE> MakeInitialTable()
{
    std::array<KEL_STATUS_ENTRY, KEL_STATUS_TABLE_SIZE> table {};
    for (size_t index = 0; index < std::size(StaticRows); ++index) {
        table[index] = {1, StaticRows[index].Code, StaticRows[index].Text};
    }
    return table;
}

}  // namespace

// Writable: run-time codes take the free slots after the static rows.
constinit std::array<KEL_STATUS_ENTRY, KEL_STATUS_TABLE_SIZE> KelStatusTable = MakeInitialTable();

KEL_STATUS KelMakeStatusCode(uint32_t Severity, uint32_t Library, uint16_t Code, const char* Text)
{
    if (Severity == 0 && Code == 0) {
        return KEL_SUCCESS;
    }
    KEL_STATUS status = (Severity << 30) | 0x08600000u | (Library << 16) | Code;

    KEL_STATUS_ENTRY* freeSlot = nullptr;
    for (KEL_STATUS_ENTRY& entry : KelStatusTable) {
        if (entry.Used != 0 && entry.Code == status) {
            return status;
        }
        if (entry.Used == 0 && freeSlot == nullptr) {
            freeSlot = &entry;
        }
    }
    // A full registry keeps the new code unregistered; the code is returned all the same.
    if (freeSlot != nullptr) {
        *freeSlot = {1, status, Text};
    }
    return status;
}

const char* KelGetStatusDescription(KEL_STATUS Status)
{
    if (Status == KEL_SUCCESS) {
        return "Success";
    }
    if (Status == KEL_INVALID_PARAMETER) {
        return "A parameter was invalid";
    }
    for (const KEL_STATUS_ENTRY& entry : KelStatusTable) {
        if (entry.Used == 0) {
            break;
        }
        if (entry.Code == Status) {
            return entry.Text;
        }
    }
    return nullptr;
}
