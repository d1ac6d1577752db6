// Native driver names, interface names and driver versions of the ESXi OS layer.
//
// The host tells these only through esxcli, esxcfg-module, esx.conf and the VIB
// descriptions. Their text is outside input: every field is compared exactly here
// (grep only narrows the output), every scan is bounded, and only names that pass
// the interface-name check or the fixed driver table ever go into a command.
#include "kel/src/esxin/library/esxindevice_i.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kel/src/esxin/library/esxinbasedriver_i.h"
#include "kel/src/strings.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "platform/platform.h"

const KEL_BASE_DRIVER_ID_ENTRY KelBaseDriverIdTable[KEL_BASE_DRIVER_ID_COUNT] = {
    {0, "paskn", true},     {1, "tolvan", true},     {2, "tolvan_ens", true}, {3, "qorvn", true},
    {4, "qorvn_ens", true}, {5, "uvon", true},       {7, "net-pask", false},  {8, "net-tolva", false},
    {9, "net-qorv", false}, {10, "net-uvo", false},
};

namespace {

constexpr const char* EsxConfPath = "/etc/vmware/esx.conf";
constexpr size_t EsxConfLineMax = 4096;  // esx.conf's lines are short settings
constexpr const char* VibDirectory = "/var/db/esximg/vibs/";
constexpr size_t VibReadSize = 1000;
constexpr size_t VersionFieldSize = 31;  // scans take at most 30 characters

const char* StatusText(KEL_STATUS Status)
{
    const char* text = KelGetStatusDescription(Status);
    return text != nullptr ? text : "Unknown status";
}

const KEL_BASE_DRIVER_ID_ENTRY* FindIdEntryByName(std::string_view Name)
{
    for (const KEL_BASE_DRIVER_ID_ENTRY& entry : KelBaseDriverIdTable) {
        if (Name == entry.Name) {
            return &entry;
        }
    }
    return nullptr;
}

const KEL_BASE_DRIVER_ID_ENTRY* FindIdEntryById(uint32_t Id)
{
    for (const KEL_BASE_DRIVER_ID_ENTRY& entry : KelBaseDriverIdTable) {
        if (entry.Id == Id) {
            return &entry;
        }
    }
    return nullptr;
}

std::vector<std::string_view> SplitFields(std::string_view Line)
{
    std::vector<std::string_view> fields;
    size_t position = 0;
    while (position < Line.size()) {
        while (position < Line.size() && std::isspace(static_cast<unsigned char>(Line[position]))) {
            position++;
        }
        size_t end = position;
        while (end < Line.size() && !std::isspace(static_cast<unsigned char>(Line[end]))) {
            end++;
        }
        if (end > position) {
            fields.push_back(Line.substr(position, end - position));
        }
        position = end;
    }
    return fields;
}

std::vector<std::string_view> SplitLines(std::string_view Text)
{
    std::vector<std::string_view> lines;
    while (!Text.empty()) {
        size_t end = Text.find('\n');
        lines.push_back(Text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        Text.remove_prefix(end + 1);
    }
    return lines;
}

// The whole output of a command through the shell helper; empty output is a failure.
KEL_STATUS CaptureCommand(const char* Command, KEL_STATUS FailureStatus, std::string* Output)
{
    std::vector<char> buffer(8192, '\0');
    KEL_STATUS status = _KelScanResponseOfCommand(Command, FailureStatus, "%8191[^\001]", buffer.data());
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (buffer[0] == '\0') {
        return FailureStatus;
    }
    *Output = buffer.data();
    return KEL_SUCCESS;
}

// The first line of a command's output whose field FieldIndex is exactly Key.
KEL_STATUS FindLineByField(const char* Command, KEL_STATUS FailureStatus, size_t FieldIndex, std::string_view Key,
                           std::string* Line)
{
    std::string output;
    KEL_STATUS status = CaptureCommand(Command, FailureStatus, &output);
    if (status != KEL_SUCCESS) {
        return status;
    }
    for (std::string_view line : SplitLines(output)) {
        std::vector<std::string_view> fields = SplitFields(line);
        if (fields.size() > FieldIndex && fields[FieldIndex] == Key) {
            *Line = line;
            return KEL_SUCCESS;
        }
    }
    return FailureStatus;
}

// The fields of the location's line in "esxcli network nic list": name, PCI device,
// driver, admin status, link status, ...
KEL_STATUS FindNicListFields(const KEL_DEVICE_LOCATION& Location, KEL_STATUS FailureStatus,
                             std::vector<std::string>* Fields)
{
    char address[32];
    std::snprintf(address, sizeof(address), "%04x:%02x:%02x.%x", Location.Segment, Location.Bus,
                  KelLocationDevice(Location), KelLocationFunction(Location));
    char command[96];
    std::snprintf(command, sizeof(command), "esxcli network nic list | grep %s", address);
    std::string line;
    KEL_STATUS status = FindLineByField(command, FailureStatus, 1, address, &line);
    if (status != KEL_SUCCESS) {
        return status;
    }
    Fields->clear();
    for (std::string_view field : SplitFields(line)) {
        Fields->emplace_back(field);
    }
    return KEL_SUCCESS;
}

// Copies Text into a terminated buffer of Size bytes; false when it had to be cut.
bool CopyBounded(std::string_view Text, char* Destination, size_t Size)
{
    const size_t length = Text.size() < Size ? Text.size() : Size - 1;
    std::memcpy(Destination, Text.data(), length);
    Destination[length] = '\0';
    return length == Text.size();
}

// "59:00.1" must name bus 59 (or 059), not 159: whatever digits precede the pattern may
// only be leading zeros, and no digit may follow it.
bool ContainsPciPattern(std::string_view Line, std::string_view Pattern)
{
    for (size_t at = Line.find(Pattern); at != std::string_view::npos; at = Line.find(Pattern, at + 1)) {
        size_t before = at;
        bool leadingZerosOnly = true;
        while (before > 0 && std::isdigit(static_cast<unsigned char>(Line[before - 1]))) {
            leadingZerosOnly = leadingZerosOnly && Line[before - 1] == '0';
            before--;
        }
        const size_t after = at + Pattern.size();
        const bool digitFollows = after < Line.size() && std::isdigit(static_cast<unsigned char>(Line[after]));
        if (leadingZerosOnly && !digitFollows) {
            return true;
        }
    }
    return false;
}

KEL_STATUS FindInterfaceNameInEsxConf(const KEL_DEVICE_LOCATION& Location, std::string* Name)
{
    FILE* file = VornGetPlatform()->OpenHostFile(EsxConfPath, "r");
    if (file == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "Could not open /etc/vmware/esx.conf file for reading\n");
        return KEL_STATUS_INTERFACE_NAME_NOT_FOUND;
    }
    char pattern[32];
    std::snprintf(pattern, sizeof(pattern), "%02d:%02d.%01d", Location.Bus, KelLocationDevice(Location),
                  KelLocationFunction(Location));

    KEL_STATUS status = KEL_STATUS_INTERFACE_NAME_NOT_FOUND;
    std::string line;
    char chunk[128];
    bool endOfFile = false;
    while (!endOfFile && status != KEL_SUCCESS) {
        // Whole lines, so that a pattern is never split across two reads; a line longer
        // than any line of the file's own is read to its end but not kept.
        line.clear();
        bool tooLong = false;
        while (true) {
            if (std::fgets(chunk, sizeof(chunk), file) == nullptr) {
                endOfFile = true;
                break;
            }
            const bool lineEnds = chunk[0] != '\0' && chunk[std::strlen(chunk) - 1] == '\n';
            tooLong = tooLong || line.size() + std::strlen(chunk) > EsxConfLineMax;
            if (!tooLong) {
                line += chunk;
            }
            if (lineEnds) {
                break;
            }
        }
        if (tooLong || !ContainsPciPattern(line, pattern)) {
            continue;
        }
        const size_t start = line.find("vmnic");
        if (start == std::string::npos) {
            continue;
        }
        const size_t end = line.find('"', start);
        if (end == std::string::npos) {
            continue;
        }
        std::string candidate = line.substr(start, end - start);
        if (_KelIsValidInterfaceName(candidate)) {
            *Name = candidate;
            status = KEL_SUCCESS;
        }
    }
    std::fclose(file);
    return status;
}

// A VIB file of exactly this driver: "qorvn*" also lists the qorvn_ens VIBs, so names of
// other table drivers that extend this one are refused.
bool IsVibOfDriver(std::string_view Path, std::string_view Driver)
{
    const std::string_view directory = VibDirectory;
    if (Path.substr(0, directory.size()) != directory || Path.find("/..") != std::string_view::npos ||
        Path.size() < directory.size() + Driver.size() + 4 || Path.substr(Path.size() - 4) != ".xml") {
        return false;
    }
    const std::string_view base = Path.substr(directory.size());
    if (base.substr(0, Driver.size()) != Driver) {
        return false;
    }
    for (const KEL_BASE_DRIVER_ID_ENTRY& entry : KelBaseDriverIdTable) {
        std::string longer = entry.Name;
        if (longer.size() <= Driver.size() || longer.compare(0, Driver.size(), Driver) != 0) {
            continue;
        }
        std::string hyphenated = longer;
        for (char& character : hyphenated) {
            character = character == '_' ? '-' : character;
        }
        if (base.substr(0, longer.size()) == longer || base.substr(0, hyphenated.size()) == hyphenated) {
            return false;
        }
    }
    return true;
}

// The checks every version query starts with; the output is zeroed once they pass.
KEL_STATUS CheckVersionArguments(const char* Caller, const char* BaseDriverName, char* Version, uint32_t Size)
{
    if (BaseDriverName == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: Base driver name is NULL!\n", Caller);
        return KEL_INVALID_PARAMETER;
    }
    if (Version == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: Version is NULL!\n", Caller);
        return KEL_INVALID_PARAMETER;
    }
    if (Size == 0) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: VersionLength is 0!\n", Caller);
        return KEL_INVALID_PARAMETER;
    }
    std::memset(Version, 0, Size);
    if (BaseDriverName[0] == '\0') {
        KelDebugPrint(KEL_DEBUG_OS, "%s: BaseDriverName length is 0!\n", Caller);
        return KEL_INVALID_PARAMETER;
    }
    return KEL_SUCCESS;
}

// Only the drivers of the fixed table go into a command line.
bool IsKnownDriver(const char* Caller, const char* BaseDriverName)
{
    if (FindIdEntryByName(BaseDriverName) != nullptr) {
        return true;
    }
    KelDebugPrint(KEL_DEBUG_OS, "%s: Unknown base driver name '%s' - not asking the host\n", Caller,
                  BaseDriverName);
    return false;
}

KEL_STATUS CheckLocationArguments(const char* Caller, const KEL_DEVICE_LOCATION* Location, const char* Version,
                                  uint32_t Size)
{
    if (Location == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: DeviceLocation is NULL\n", Caller);
        return KEL_INVALID_PARAMETER;
    }
    if (Location->Bus == 0 && Location->DeviceFunction == 0 && Location->Reserved0 == 0 && Location->Segment == 0) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: DeviceLocation is 0\n", Caller);
        return KEL_STATUS_INVALID_PCI_SLOT;
    }
    if (Version == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: Version is NULL\n", Caller);
        return KEL_INVALID_PARAMETER;
    }
    if (Size == 0) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: VersionLength is 0\n", Caller);
        return KEL_INVALID_PARAMETER;
    }
    return KEL_SUCCESS;
}

// Runs "esxcli network nic up/down -n NAME"; the exit status decides, 127 (no such
// command) meaning there is no driver to switch.
KEL_STATUS SwitchInterface(const char* Caller, const char* Verb, const char* InterfaceName, KEL_STATUS FailureStatus,
                           bool ReportMissing)
{
    if (InterfaceName == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (!_KelIsValidInterfaceName(InterfaceName)) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: Refusing interface name that is not vmnic<number>\n", Caller);
        return KEL_INVALID_PARAMETER;
    }
    char command[64];
    std::snprintf(command, sizeof(command), "esxcli network nic %s -n %s", Verb, InterfaceName);
    int exitStatus = -1;
    const int result = VornGetPlatform()->RunCommand(command, nullptr, 0, &exitStatus);
    if (result == 0 && exitStatus == 0) {
        return KEL_SUCCESS;
    }
    if (result == 0 && exitStatus == 127) {
        if (ReportMissing) {
            KelDebugPrint(KEL_DEBUG_OS,
                          "%s: up driver FAILED (Command %s), but errno is ENOENT - no such file or directory. "
                          "Driver does not exist\n",
                          Caller, command);
        }
        return KEL_SUCCESS;
    }
    // The command's exit status stands where a stale errno used to be printed.
    KelDebugPrint(KEL_DEBUG_OS, "%s: Error while command execution (status returned: %#x,errno: %d), command: %s\n",
                  Caller, FailureStatus, result != 0 ? result : exitStatus, command);
    return FailureStatus;
}

}  // namespace

bool _KelIsValidInterfaceName(std::string_view Name)
{
    constexpr std::string_view prefix = "vmnic";
    if (Name.size() <= prefix.size() || Name.size() >= KEL_INTERFACE_NAME_SIZE ||
        Name.substr(0, prefix.size()) != prefix) {
        return false;
    }
    for (char character : Name.substr(prefix.size())) {
        if (character < '0' || character > '9') {
            return false;
        }
    }
    return true;
}

KEL_STATUS _KelGetBaseDriverIdByName(const char* Name, uint32_t* Id)
{
    if (Name == nullptr || Id == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_BASE_DRIVER_ID_ENTRY* entry = FindIdEntryByName(Name);
    if (entry == nullptr) {
        return KEL_STATUS_BASE_DRIVER_NOT_FOUND;
    }
    *Id = entry->Id;
    return KEL_SUCCESS;
}

KEL_STATUS _KelOsSpecFindInterfaceName(KEL_DEVICE_LOCATION Location, char* InterfaceName, size_t Size)
{
    if (InterfaceName == nullptr || Size == 0) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelOsSpecFindInterfaceName: InterfaceName is NULL!\n");
        return KEL_INVALID_PARAMETER;
    }
    std::string name;
    std::vector<std::string> fields;
    KEL_STATUS status = FindNicListFields(Location, KEL_STATUS_INTERFACE_NAME_NOT_FOUND, &fields);
    if (status == KEL_SUCCESS && !_KelIsValidInterfaceName(fields[0])) {
        status = KEL_STATUS_INTERFACE_NAME_NOT_FOUND;
    }
    if (status == KEL_SUCCESS) {
        name = fields[0];
    } else {
        KelDebugPrint(KEL_DEBUG_OS, "Cannot read interface name by using esxcli command: '%s', trying to use SysFS\n",
                      StatusText(status));
        status = FindInterfaceNameInEsxConf(Location, &name);
        if (status != KEL_SUCCESS) {
            return status;
        }
        KelDebugPrint(KEL_DEBUG_OS, "Base Driver interface name for %02d:%02d.%01d found: %s\n", Location.Bus,
                      KelLocationDevice(Location), KelLocationFunction(Location), name.c_str());
    }
    if (!CopyBounded(name, InterfaceName, Size)) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelOsSpecFindBaseDriverName(KEL_DEVICE_LOCATION Location, char* Name, uint32_t Size)
{
    if (Name == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelOsSpecFindBaseDriverName: Destination buffer is NULL!\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Size == 0) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelOsSpecFindBaseDriverName: Buffer size is 0!\n");
        return KEL_INVALID_PARAMETER;
    }
    std::string driver;
    std::vector<std::string> fields;
    KEL_STATUS status = FindNicListFields(Location, KEL_STATUS_BASE_DRIVER_NOT_FOUND, &fields);
    if (status == KEL_SUCCESS && fields.size() < 3) {
        status = KEL_STATUS_BASE_DRIVER_NOT_FOUND;
    }
    if (status == KEL_SUCCESS) {
        driver = fields[2];
    } else {
        KelDebugPrint(KEL_DEBUG_OS,
                      "_KelOsSpecFindBaseDriverName: esxcli command failed! Trying to read base driver name by "
                      "using BaseDriverID from the KEL_DEVICE_LOCATION\n");
        const KEL_BASE_DRIVER_INTERFACE* interface = _KelGetBaseDriverInterface(Location.BaseDriverID);
        if (interface == nullptr) {
            return status;
        }
        // An interface that never opened has no name: that is no driver, not a success.
        driver.assign(interface->Name, strnlen(interface->Name, sizeof(interface->Name)));
        if (driver.empty()) {
            return KEL_STATUS_BASE_DRIVER_NOT_FOUND;
        }
    }
    if (Location.IsNative == 0) {
        driver = "net-" + driver;
    }
    if (driver.size() >= Size) {
        KelDebugPrint(KEL_DEBUG_OS,
                      "_KelOsSpecFindBaseDriverName: Buffer is too small (%d < %d)!\n"
                      "_KelOsSpecFindBaseDriverName: Base driver name: '%s'\n",
                      static_cast<int>(Size), static_cast<int>(driver.size() + 1), driver.c_str());
        CopyBounded(driver, Name, Size);
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    CopyBounded(driver, Name, Size);
    return KEL_SUCCESS;
}

bool _KelIsBaseDriverAvailable(const KEL_DEVICE_LOCATION* Location)
{
    if (Location == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelIsBaseDriverAvailable: PciDevice is NULL\n");
        return false;
    }
    char name[KEL_BASE_DRIVER_NAME_SIZE];
    KEL_STATUS status = _KelOsSpecFindBaseDriverName(*Location, name, sizeof(name));
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelIsBaseDriverAvailable: Cannot find base driver name - %s\n",
                      StatusText(status));
        return false;
    }
    return true;
}

KEL_STATUS KelGetDeviceConnectionName(const KEL_DEVICE_LOCATION* Location, char* Name, uint32_t* Length)
{
    if (Location == nullptr || Length == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    char interfaceName[KEL_INTERFACE_NAME_SIZE];
    KEL_STATUS status = _KelOsSpecFindInterfaceName(*Location, interfaceName, sizeof(interfaceName));
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_OS, "KelGetDeviceConnectionName: Cannot read interface name - %s\n",
                      StatusText(status));
        return status;
    }
    const uint32_t length = static_cast<uint32_t>(std::strlen(interfaceName));
    if (length + 1 > *Length) {
        if (Name != nullptr && *Length > 0) {
            CopyBounded(interfaceName, Name, *Length);
        }
        *Length = length + 1;
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    if (Name == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    CopyBounded(interfaceName, Name, *Length);
    *Length = length;
    return KEL_SUCCESS;
}

KEL_STATUS _KelOsSpecUpBaseDriver(const char* InterfaceName)
{
    return SwitchInterface("_KelOsSpecUpBaseDriver", "up", InterfaceName, KEL_STATUS_BASE_DRIVER_CANNOT_LOAD, true);
}

KEL_STATUS _KelOsSpecDownBaseDriver(const char* InterfaceName)
{
    return SwitchInterface("_KelOsSpecDownBaseDriver", "down", InterfaceName, KEL_STATUS_BASE_DRIVER_CANNOT_UNLOAD,
                           false);
}

KEL_STATUS _KelOsSpecGetBaseDriverVersionFromSysFs(const char* BaseDriverName, char* Version, uint32_t Size)
{
    KEL_STATUS status = CheckVersionArguments(__func__, BaseDriverName, Version, Size);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (!IsKnownDriver(__func__, BaseDriverName)) {
        return KEL_STATUS_BASE_DRIVER_NOT_FOUND;
    }
    char command[128];
    std::snprintf(command, sizeof(command), "ls %s%s*.xml 2>/dev/null", VibDirectory, BaseDriverName);
    std::string listing;
    std::string path;
    if (CaptureCommand(command, KEL_STATUS_BASE_DRIVER_NOT_FOUND, &listing) == KEL_SUCCESS) {
        for (std::string_view line : SplitLines(listing)) {
            for (std::string_view entry : SplitFields(line)) {
                if (path.empty() && IsVibOfDriver(entry, BaseDriverName)) {
                    path = entry;
                }
            }
        }
    }
    if (path.empty()) {
        KelDebugPrint(KEL_DEBUG_OS, "Cannot find XML for %s driver vib\n", BaseDriverName);
        return KEL_STATUS_BASE_DRIVER_NOT_FOUND;
    }
    FILE* file = VornGetPlatform()->OpenHostFile(path.c_str(), "r");
    if (file == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "Cannot open XML for %s driver vib\n", BaseDriverName);
        return KEL_STATUS_BASE_DRIVER_NOT_FOUND;
    }
    char head[VibReadSize];
    const size_t count = std::fread(head, 1, sizeof(head), file);
    std::fclose(file);

    const std::string_view text(head, count);
    constexpr std::string_view startTag = "<version>";
    constexpr std::string_view endTag = "</version>";
    const size_t start = text.find(startTag);
    if (start == std::string_view::npos) {
        KelDebugPrint(KEL_DEBUG_OS, "Version tag inside the VIB XML of '%s' base driver not found\n", BaseDriverName);
        return KEL_STATUS_BASE_DRIVER_NOT_FOUND;
    }
    const size_t end = text.find(endTag, start + startTag.size());
    if (end == std::string_view::npos) {
        KelDebugPrint(KEL_DEBUG_OS, "Version end tag inside the VIB XML of '%s' base driver not found\n",
                      BaseDriverName);
        return KEL_STATUS_BASE_DRIVER_NOT_FOUND;
    }
    CopyBounded(text.substr(start + startTag.size(), end - start - startTag.size()), Version, Size);
    return KEL_SUCCESS;
}

KEL_STATUS _KelOsSpecGetBaseDriverVersionViaCommand(const char* BaseDriverName, char* Version, uint32_t Size)
{
    KEL_STATUS status = CheckVersionArguments(__func__, BaseDriverName, Version, Size);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (!IsKnownDriver(__func__, BaseDriverName)) {
        return KEL_STATUS_BASE_DRIVER_NOT_FOUND;
    }
    char found[VersionFieldSize] = {};
    char command[128];
    std::snprintf(command, sizeof(command), "esxcfg-module -i %s 2>/dev/null | grep Version", BaseDriverName);
    status = _KelScanResponseOfCommand(command, KEL_STATUS_BASE_DRIVER_NOT_FOUND, "%*s %*[^0123456789]%30s", found);
    if (status != KEL_SUCCESS || found[0] == '\0') {
        KelDebugPrint(KEL_DEBUG_OS, "%s: Command '%s' failed for base driver %s\n", __func__, command, BaseDriverName);
        char check[16] = {};
        const char* value = KelGetEnvironmentVariable("JX_CHECK_ESXCLI", check, sizeof(check));
        if (value != nullptr && std::strcmp(value, "TRUE") == 0) {
            std::snprintf(command, sizeof(command), "esxcli software vib list | grep %s", BaseDriverName);
            std::string line;
            status = FindLineByField(command, KEL_STATUS_BASE_DRIVER_NOT_FOUND, 0, BaseDriverName, &line);
            if (status != KEL_SUCCESS || std::sscanf(line.c_str(), "%*[^ ]%*[^0123456789]%30s", found) != 1) {
                KelDebugPrint(KEL_DEBUG_OS, "%s: Command '%s' failed for base driver %s\n", __func__, command,
                              BaseDriverName);
                return KEL_STATUS_BASE_DRIVER_NOT_FOUND;
            }
        }
    }
    if (found[0] == '\0') {
        KelDebugPrint(KEL_DEBUG_OS, "%s: Version string is empty!\n", __func__);
        return KEL_STATUS_IOCTL_FAILED;
    }
    if (!CopyBounded(found, Version, Size)) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: Version string is too long (%s)!\n", __func__, found);
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    return KEL_SUCCESS;
}

KEL_STATUS KelGetBaseDriverVersionById(uint32_t Id, char* Version, uint32_t Size)
{
    const KEL_BASE_DRIVER_ID_ENTRY* entry = FindIdEntryById(Id);
    if (entry == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: Base driver ID is not correct\n", "KelGetBaseDriverVersionById");
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = _KelOsSpecGetBaseDriverVersionFromSysFs(entry->Name, Version, Size);
    if (status == KEL_SUCCESS || status == KEL_INVALID_PARAMETER) {
        return status;
    }
    // The driver itself answers when its VIB description does not.
    for (uint32_t index = 0; index < KEL_BASE_DRIVER_COUNT; index++) {
        if (std::strcmp(KelBaseDriverNames[index].DriverName, entry->Name) == 0) {
            return _KelOsSpecInvokeBaseDriverInfoMethod(_KelGetBaseDriverInterface(index), Version, Size);
        }
    }
    return KEL_INVALID_PARAMETER;
}

KEL_STATUS KelGetNativeBaseDriverVersionByLocation(const KEL_DEVICE_LOCATION* Location, char* Version, uint32_t Size)
{
    constexpr const char* caller = "KelGetNativeBaseDriverVersionByLocation";
    KEL_STATUS status = CheckLocationArguments(caller, Location, Version, Size);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const int bus = Location->Bus;
    const int device = KelLocationDevice(*Location);
    const int function = KelLocationFunction(*Location);

    char driver[KEL_BASE_DRIVER_NAME_SIZE];
    status = _KelOsSpecFindBaseDriverName(*Location, driver, sizeof(driver));
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: Cannot find base driver name for %d/%d/%d\n", caller, bus, device, function);
        return status;
    }
    KEL_BASE_DRIVER_INTERFACE* interface = _KelFindBaseDriverInterfaceByName(driver);
    if (interface == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: Cannot find base driver interface for %d/%d/%d\n", caller, bus, device,
                      function);
        return KEL_STATUS_BASE_DRIVER_NOT_FOUND;
    }
    status = _KelOsSpecInvokeBaseDriverInfoMethod(interface, Version, Size);
    if (status == KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_OS,
                      "KelGetBaseDriverVersionByLocation: Base driver version for adapter %d/%d/%d read by using "
                      "MGMT command: %s\n",
                      bus, device, function, Version);
        return KEL_SUCCESS;
    }
    KelDebugPrint(KEL_DEBUG_OS,
                  "KelGetBaseDriverVersionByLocation: Cannot read base driver version for adapter %d/%d/%d read by "
                  "using MGMT command. KelStatus = %s\n",
                  bus, device, function, StatusText(status));

    char interfaceName[KEL_INTERFACE_NAME_SIZE];
    status = _KelOsSpecFindInterfaceName(*Location, interfaceName, sizeof(interfaceName));
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_OS, "KelGetBaseDriverVersionByLocation: Cannot read interface name - %s\n",
                      StatusText(status));
        return status;
    }
    char command[320];
    std::snprintf(command, sizeof(command), "esxcli software vib list | grep %s", driver);
    std::string line;
    std::vector<std::string_view> fields;
    if (IsKnownDriver(caller, driver) &&
        FindLineByField(command, KEL_STATUS_BASE_DRIVER_NOT_FOUND, 0, driver, &line) == KEL_SUCCESS) {
        fields = SplitFields(line);
    }
    if (fields.size() < 2) {
        KelDebugPrint(KEL_DEBUG_OS, "KelGetBaseDriverVersionByLocation: Command '%s' failed for adapter %d/%d/%d/%d\n",
                      command, bus, device, function, Location->Segment);
        return KEL_STATUS_BASE_DRIVER_NOT_FOUND;
    }
    const bool whole = CopyBounded(fields[1], Version, Size);
    KelDebugPrint(KEL_DEBUG_OS, "%s: Found base driver version by using esxcli command. Version = %s\n", caller,
                  Version);
    return whole ? KEL_SUCCESS : KEL_STATUS_NOT_ENOUGH_SPACE;
}

KEL_STATUS KelGetLegacyBaseDriverVersionByLocation(const KEL_DEVICE_LOCATION* Location, char* Version, uint32_t Size)
{
    constexpr const char* caller = "KelGetLegacyBaseDriverVersionByLocation";
    KEL_STATUS status = CheckLocationArguments(caller, Location, Version, Size);
    if (status != KEL_SUCCESS) {
        return status;
    }
    char driver[KEL_BASE_DRIVER_NAME_SIZE];
    status = _KelOsSpecFindBaseDriverName(*Location, driver, sizeof(driver));
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: Cannot find base driver name for %d/%d/%d\n", caller, Location->Bus,
                      KelLocationDevice(*Location), KelLocationFunction(*Location));
        return status;
    }
    uint32_t id = 0;
    status = _KelGetBaseDriverIdByName(driver, &id);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_OS, "Cannot convert base driver name (%s) to base driver ID: %s\n", driver,
                      StatusText(status));
        return status;
    }
    return KelGetBaseDriverVersionById(id, Version, Size);
}

KEL_STATUS KelGetBaseDriverVersionByLocation(const KEL_DEVICE_LOCATION* Location, char* Version, uint32_t Size)
{
    if (Location == nullptr || Version == nullptr || Size == 0) {
        KelDebugPrint(KEL_DEBUG_OS, "Invalid parameter: %p, %p, %d\n", static_cast<const void*>(Location),
                      static_cast<void*>(Version), static_cast<int>(Size));
        return KEL_INVALID_PARAMETER;
    }
    return Location->IsNative != 0 ? KelGetNativeBaseDriverVersionByLocation(Location, Version, Size)
                                   : KelGetLegacyBaseDriverVersionByLocation(Location, Version, Size);
}

KEL_STATUS _KelOsSpecGetInterfaceLinkState(const char* InterfaceName, char* State, size_t Size)
{
    if (InterfaceName == nullptr || State == nullptr || Size == 0 || !_KelIsValidInterfaceName(InterfaceName)) {
        return KEL_INVALID_PARAMETER;
    }
    char command[64];
    std::snprintf(command, sizeof(command), "esxcli network nic list | grep %s", InterfaceName);
    // grep also passes vmnic10 for vmnic1: the line is the one whose name field is exact.
    std::string line;
    const KEL_STATUS status = FindLineByField(command, KEL_STATUS_CONNECTION_FAILED, 0, InterfaceName, &line);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const std::vector<std::string_view> fields = SplitFields(line);
    if (fields.size() < 5 || !CopyBounded(fields[4], State, Size)) {
        return KEL_STATUS_CONNECTION_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS KelGetBaseDriverCapabilities(KEL_ADAPTER_HANDLE, uint32_t*)
{
    KelDebugPrint(KEL_DEBUG_OS, "%s: Function not implemented\n", "KelGetBaseDriverCapabilities");
    return KEL_STATUS_NOT_IMPLEMENTED;
}

KEL_STATUS KelGetJxDriverVersionFromService(char*, uint32_t)
{
    KelDebugPrint(KEL_DEBUG_OS, "%s: Function not implemented\n", "KelGetJxDriverVersionFromService");
    return KEL_STATUS_NOT_IMPLEMENTED;
}
