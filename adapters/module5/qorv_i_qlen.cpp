// Module 5's slots for the part-0x31 external PHY of devices 0x158A and 0x158B: the block
// resets, firmware upload (SBus bursts for the SBus master and SerDes microcode, word by
// word into the Qzon RAM) and versions, the temperature sensor, line loopback, FEC per
// lane, and the bracket that gives the library the PHY's EEPROM.
#include <cstdio>

#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_i_extphy.h"
#include "adapters/module5/qorv_i_phy.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelmailboxphy.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelqlen.h"

namespace {

constexpr uint32_t MASK_QLEN = 0x180;
constexpr uint32_t MASK_TRACE = 0x10000;
constexpr KEL_STATUS KEL_STATUS_QORV_IMAGE_TOO_LARGE = 0xC86A2010;
constexpr KEL_STATUS KEL_STATUS_QORV_CRC_FAILED = 0xC86A2042;
constexpr KEL_STATUS KEL_STATUS_QORV_QLEN_CHIP = 0xC86A2005;

constexpr uint32_t MMD_VENDOR = 31;
constexpr uint32_t MMD_PCS = 3;
constexpr uint32_t MMD_PMA = 1;
constexpr uint16_t REG_BLOCK_RESET = 0xF404;
constexpr uint16_t RESET_SBUS = 1u << 14;
constexpr uint16_t RESET_SERDES = 1u << 15;
constexpr uint16_t RESET_QZON = 1u << 13;
constexpr uint16_t REG_QZON_ADDRESS = 0xF840;
constexpr uint16_t REG_QZON_WRITE = 0xF841;
constexpr uint16_t REG_QZON_READ = 0xF842;
constexpr uint16_t REG_QZON_HANDSHAKE = 0xF843;
constexpr uint16_t HANDSHAKE_WRITE = 2;
constexpr uint16_t HANDSHAKE_READ = 1;
constexpr uint16_t HANDSHAKE_BUSY = 1u << 1;
constexpr uint32_t HANDSHAKE_READS = 20;
constexpr uint32_t HANDSHAKE_WAIT_US = 100;
constexpr uint16_t REG_QZON_CONTROL = 0xF844;
constexpr uint16_t QZON_WRITE_INCREMENT = 1u << 1;
constexpr uint16_t QZON_READ_INCREMENT = 1u << 0;
constexpr uint16_t REG_QZON_STATUS = 0xF847;
constexpr uint32_t QZON_WORDS_MAX = 0x8000;
constexpr uint32_t PROGRESS_WORDS = 200;
constexpr uint16_t REG_QZON_VERSION = 0x0000;
constexpr uint16_t REG_SBUS_COMMAND = 0xF441;
constexpr uint16_t REG_SBUS_ADDRESS = 0xF442;
constexpr uint16_t SBUS_WRITE = 0x21;
constexpr uint16_t REG_EEPROM_CONTROL = 0xF418;

constexpr uint16_t REG_SENSOR_ENABLE = 0xF006;
constexpr uint16_t REG_SENSOR_TRIGGER = 0xF705;
constexpr uint16_t REG_SENSOR_CONFIG = 0xF706;
constexpr uint16_t REG_TEMPERATURE = 0xF707;
constexpr int32_t TEMPERATURE_BIAS = 75;
constexpr int32_t TEMPERATURE_MAX = 180;
constexpr uint16_t REG_LINE_LOOPBACK = 0xF010;
constexpr uint16_t LINE_LOOPBACK_BITS = 0xF000;
constexpr uint32_t FEC_LANES_MAX = 4;

constexpr uint32_t MODULE_SBUS = 1;
constexpr uint32_t MODULE_SERDES = 2;
constexpr uint32_t MODULE_QZON = 3;
constexpr uint32_t NVM_MODULE_PHY_FIRMWARE = 9;
constexpr uint8_t RECEIVER_SERDES_ALL = 0xFF;
constexpr uint8_t RECEIVER_SERDES_FIRST = 1;

KEL_STATUS Read(KEL_ADAPTER_HANDLE Handle, uint32_t Mmd, uint16_t Register, uint16_t* Value)
{
    return _KelQorvReadPhyRegister16Ex(Handle, Mmd, Register, Value);
}
KEL_STATUS Write(KEL_ADAPTER_HANDLE Handle, uint32_t Mmd, uint16_t Register, uint16_t Value)
{
    return _KelQorvWritePhyRegister16Ex(Handle, Mmd, Register, Value);
}
KEL_STATUS Logged(KEL_STATUS Status, const char* Text)
{
    if (Status != KEL_SUCCESS) {
        KelDebugPrint(MASK_QLEN, Text);
    }
    return Status;
}
void Enter(const char* Function) { KelDebugPrint(MASK_TRACE, "Entering: %s\n", Function); }

// Read-modify-write of one register; only the write's failure is reported by the callers
// that say so.
KEL_STATUS Modify(KEL_ADAPTER_HANDLE Handle, uint32_t Mmd, uint16_t Register, uint16_t Set, uint16_t Clear)
{
    uint16_t value = 0;
    const KEL_STATUS status = KelReadPhyRegister16Ex(Handle, Mmd, Register, &value);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return KelWritePhyRegister16Ex(Handle, Mmd, Register, static_cast<uint16_t>((value | Set) & ~Clear));
}

// Writes the handshake and waits while the PHY shows it busy (running out is not an error).
KEL_STATUS Handshake(KEL_ADAPTER_HANDLE Handle, uint16_t Direction)
{
    KEL_STATUS status = Write(Handle, MMD_VENDOR, REG_QZON_HANDSHAKE, Direction);
    for (uint32_t read = 0; read < HANDSHAKE_READS && status == KEL_SUCCESS; read++) {
        uint16_t value = 0;
        status = Read(Handle, MMD_VENDOR, REG_QZON_HANDSHAKE, &value);
        if (status != KEL_SUCCESS || (value & HANDSHAKE_BUSY) == 0) {
            break;
        }
        KelDelayMicroseconds(HANDSHAKE_WAIT_US);
    }
    return status;
}

struct SbusStep {
    uint8_t Receiver;
    uint32_t Register;
    uint32_t Data;
    const char* Failure;
};

KEL_STATUS RunSbus(KEL_ADAPTER_HANDLE Handle, std::initializer_list<SbusStep> Steps)
{
    for (const SbusStep& step : Steps) {
        const KEL_STATUS status = _KelQlenSbusWrite(Handle, step.Receiver, step.Register, step.Data);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_QLEN, step.Failure);
            return status;
        }
    }
    return KEL_SUCCESS;
}

}  // namespace

// ======================================================================== reset and firmware

KEL_STATUS _KelQorvQlenResetPhyEx(KEL_ADAPTER_HANDLE Handle, uint32_t Flags)
{
    uint16_t value = 0;
    if ((Flags & 1) != 0) {
        value = RESET_SBUS | ((Flags & 2) != 0 ? RESET_SERDES : 0) | ((Flags & 4) != 0 ? RESET_QZON : 0);
    } else if ((Flags & 2) != 0) {
        value = RESET_SERDES | ((Flags & 4) != 0 ? RESET_QZON : 0);
    } else if ((Flags & 4) != 0) {
        value = RESET_QZON;
    } else if ((Flags & 8) != 0) {
        qorv_module_context* c = _KelQorvGetContext(Handle);
        if (c == nullptr) {
            return KEL_STATUS_ADAPTER_HANDLE_INVALID;
        }
        uint32_t chip = 0;
        KelReadMacRegister32(Handle, c->hw.function_caps.mdio_port_num <= 1 ? 0x00088140 : 0x00088144, &chip);
        if ((chip & 0x390) != 0x10) {
            return KEL_STATUS_QORV_QLEN_CHIP;
        }
        KelDelayMilliseconds(2 * 100);
        return KEL_SUCCESS;
    } else {
        return KEL_INVALID_PARAMETER;
    }
    return Write(Handle, MMD_VENDOR, REG_BLOCK_RESET, value);
}

KEL_STATUS _KelQorvQlenResetPhy(KEL_ADAPTER_HANDLE Handle) { return _KelQorvQlenResetPhyEx(Handle, 15); }

KEL_STATUS _KelQorvQlenUploadQzonFirmware(KEL_ADAPTER_HANDLE Handle, const uint16_t* Words, uint32_t Count,
                                          bool Reset, KEL_PROGRESS_CALLBACK Progress)
{
    if (Words == nullptr || Count == 0) {
        return KEL_INVALID_PARAMETER;
    }
    if (Count > QZON_WORDS_MAX) {
        return KEL_STATUS_QORV_IMAGE_TOO_LARGE;
    }
    KEL_STATUS status = KEL_SUCCESS;
    if (Reset && (status = Logged(_KelQorvQlenResetPhyEx(Handle, 5), "Can't reset Qlen.\n")) != KEL_SUCCESS) {
        return status;
    }
    uint16_t control = 0;
    status = Read(Handle, MMD_VENDOR, REG_QZON_CONTROL, &control);
    if (status == KEL_SUCCESS) {
        status = Write(Handle, MMD_VENDOR, REG_QZON_CONTROL, control | QZON_WRITE_INCREMENT);
    }
    if (Logged(status, "Can't set auto incrementation.\n") == KEL_SUCCESS) {
        status = Logged(Write(Handle, MMD_VENDOR, REG_QZON_ADDRESS, 0), "Can't set starting address in PHY Qzon RAM.\n");
    }
    for (uint32_t index = 0; index < Count && status == KEL_SUCCESS; index++) {
        status = Write(Handle, MMD_VENDOR, REG_QZON_WRITE, Words[index]);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_QLEN, "Can't write data to Qzon RAM, address %#X.\n", index);
            break;
        }
        status = Handshake(Handle, HANDSHAKE_WRITE);
        if (Progress != nullptr && index % PROGRESS_WORDS == 0) {
            Progress(index * 100 / Count);
        }
    }
    // The reset is released whatever happened to the words.
    if (Reset) {
        const KEL_STATUS released = Write(Handle, MMD_VENDOR, REG_BLOCK_RESET, 0);
        status = status != KEL_SUCCESS ? status : released;
    }
    KelDelayMilliseconds(100);
    uint16_t qzonStatus = 0;
    const KEL_STATUS read = Read(Handle, MMD_VENDOR, REG_QZON_STATUS, &qzonStatus);
    return status != KEL_SUCCESS ? status : read;
}

KEL_STATUS _KelQorvQlenDownloadQzonFirmware(KEL_ADAPTER_HANDLE Handle, uint16_t* Words, uint32_t* Count)
{
    // The whole RAM is read back: a buffer smaller than it gets nothing.
    if (Words == nullptr || Count == nullptr || *Count < QZON_WORDS_MAX) {
        return KEL_INVALID_PARAMETER;
    }
    *Count = QZON_WORDS_MAX;
    uint16_t control = 0;
    KEL_STATUS status = Read(Handle, MMD_VENDOR, REG_QZON_CONTROL, &control);
    if (status == KEL_SUCCESS) {
        status = Write(Handle, MMD_VENDOR, REG_QZON_CONTROL, control | QZON_READ_INCREMENT);
    }
    if (Logged(status, "Can't set auto incrementation.\n") != KEL_SUCCESS ||
        Logged(Write(Handle, MMD_VENDOR, REG_QZON_ADDRESS, 0), "Can't set starting address in PHY Qzon RAM.\n") !=
            KEL_SUCCESS) {
        return status != KEL_SUCCESS ? status : KEL_STATUS_QORV_PHY_ACCESS_FAILED;
    }
    for (uint32_t index = 0; index < QZON_WORDS_MAX && status == KEL_SUCCESS; index++) {
        status = Handshake(Handle, HANDSHAKE_READ);
        if (status == KEL_SUCCESS) {
            status = Read(Handle, MMD_VENDOR, REG_QZON_READ, &Words[index]);
        }
    }
    return status;
}

KEL_STATUS _KelQorvQlenUploadFirmwareIndirect(KEL_ADAPTER_HANDLE Handle, uint32_t ModuleType, const uint32_t* Microcode,
                                              uint32_t Length, KEL_PROGRESS_CALLBACK Progress)
{
    KEL_STATUS status = KEL_INVALID_PARAMETER;
    if (ModuleType == MODULE_SBUS) {
        status = RunSbus(Handle, {{KEL_SBUS_CONTROLLER_RECEIVER, 1, 0xC0, "Can't disable SPICO for SBus.\n"},
                                  {KEL_SBUS_CONTROLLER_RECEIVER, 1, 0x240, "Can't enable IMEM for SBus.\n"},
                                  {KEL_SBUS_CONTROLLER_RECEIVER, 3, 0x80000000, "Can't set burst upload for SBus.\n"}});
    } else if (ModuleType == MODULE_SERDES) {
        status = RunSbus(Handle, {{RECEIVER_SERDES_ALL, 7, 0x11, "Can't disable SPICO for SerDes.\n"},
                                  {RECEIVER_SERDES_ALL, 7, 0x10, "Can't clear SPICO reset for SerDes.\n"},
                                  {RECEIVER_SERDES_ALL, 0, 0x40000000, "Can't set burst IMEM upload for SerDes.\n"}});
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_QLEN, "Can't configure indirect FW upload for module.\n");
        return status;
    }
    if ((status = Logged(KelWritePhyRegister16Ex(Handle, MMD_VENDOR, REG_SBUS_COMMAND, SBUS_WRITE),
                         "Can't set write operation.\n")) != KEL_SUCCESS ||
        (status = Logged(KelWritePhyRegister16Ex(Handle, MMD_VENDOR, REG_SBUS_ADDRESS,
                                                 ModuleType == MODULE_SBUS ? 0xFD0C : 0xFF0A),
                         "Can't set device address for write.\n")) != KEL_SUCCESS) {
        return status;
    }
    const uint32_t words = Length / 2;
    for (uint32_t index = 0; index < words; index++) {
        status = _KelQlenSbusWriteData(Handle, Microcode[index]);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_QLEN, "Can't burst write data.\n");
            return status;
        }
        if (Progress != nullptr && index % PROGRESS_WORDS == 0) {
            Progress(index * 100 / words);
        }
    }
    uint16_t result = 0;
    if (ModuleType == MODULE_SBUS) {
        status = RunSbus(Handle, {{KEL_SBUS_CONTROLLER_RECEIVER, 1, 0x40, "Can't clear IMEM for SBus.\n"},
                                  {KEL_SBUS_CONTROLLER_RECEIVER, 0x16, 0xC0000, "Can't turn on ECC for SBus.\n"},
                                  {KEL_SBUS_CONTROLLER_RECEIVER, 1, 0x140, "Can't enable SPICO for SBus.\n"}});
        if (status == KEL_SUCCESS) {
            status = Logged(_KelQlenSbusInterrupt(Handle, KEL_SBUS_CONTROLLER_RECEIVER,
                                                  {KEL_SBUS_INTERRUPT_SBUS_MODULE, 2}, 0, 0, &result),
                            "Can't read data delivered by interrupt for SBus.\n");
            if (status == KEL_SUCCESS && result != 1) {
                KelDebugPrint(MASK_QLEN, "CRC check failed for SBus.\n");
                status = KEL_STATUS_QORV_CRC_FAILED;
            }
        }
    } else {
        status = RunSbus(Handle, {{RECEIVER_SERDES_ALL, 0, 0, "Can't clear IMEM for SerDes.\n"},
                                  {RECEIVER_SERDES_ALL, 0x0B, 0xC0000, "Can't turn on ECC for SerDes.\n"},
                                  {RECEIVER_SERDES_ALL, 7, 2, "Can't enable SPICO for SerDes.\n"},
                                  {RECEIVER_SERDES_ALL, 8, 0, "Can't enable core interrupt for SerDes.\n"}});
        if (status == KEL_SUCCESS) {
            status = Logged(_KelQlenSbusInterrupt(Handle, RECEIVER_SERDES_FIRST, {KEL_SBUS_INTERRUPT_SERDES, 0x003C0000},
                                                  0x000000FF, 0, &result),
                            "Can't read data deilvered by interrupt for SerDes.\n");
            if (status == KEL_SUCCESS && (result & 0xFF) != 0) {
                KelDebugPrint(MASK_QLEN, "CRC check failed for SerDes.\n");
                status = KEL_STATUS_QORV_CRC_FAILED;
            }
        }
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_QLEN, "Can't restore previous configuration.\n");
    }
    return status;
}

KEL_STATUS _KelQorvQlenGetUcodeModuleFromBuffer(KEL_ADAPTER_HANDLE, uint32_t ModuleType, const uint16_t* Image,
                                                uint32_t ImageWords, const uint16_t** Microcode, uint32_t* Length)
{
    if (ModuleType < MODULE_SBUS || ModuleType > MODULE_QZON || Image == nullptr || Microcode == nullptr ||
        Length == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // Every word the image names must lie inside it.
    if (ModuleType >= ImageWords) {
        return KEL_INVALID_PARAMETER;
    }
    const uint64_t header = uint64_t{Image[ModuleType]} + ModuleType;
    if (header >= ImageWords) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t skip = ModuleType == MODULE_QZON ? 2 : 3;
    const uint32_t length = Image[header];
    if (length < skip || header + length > ImageWords) {
        return KEL_INVALID_PARAMETER;
    }
    *Microcode = Image + header + skip;
    *Length = length - skip;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvQlenUploadFirmwareModule(KEL_ADAPTER_HANDLE Handle, uint32_t ModuleType, const uint8_t* Image,
                                            uint32_t Size, KEL_PROGRESS_CALLBACK Progress)
{
    uint32_t moduleSize = 0;
    KEL_STATUS status = KelGetFlashModuleSize(Handle, NVM_MODULE_PHY_FIRMWARE, &moduleSize);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint16_t* words = reinterpret_cast<const uint16_t*>(Image);
    const uint16_t* microcode = words;
    uint32_t length = Size / 2;
    if (Size >= moduleSize) {
        status = _KelQorvQlenGetUcodeModuleFromBuffer(Handle, ModuleType, words, Size / 2, &microcode, &length);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_QLEN, "Can't get uCode from buffer.\n");
            return status;
        }
    }
    status = KelAcquirePhyInterface(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_QLEN, "Can't disable link management.\n");
        return status;
    }
    if (ModuleType == MODULE_SBUS || ModuleType == MODULE_SERDES) {
        status = _KelQorvQlenUploadFirmwareIndirect(Handle, ModuleType, reinterpret_cast<const uint32_t*>(microcode),
                                                    length, Progress);
    } else if (ModuleType == MODULE_QZON) {
        status = _KelQorvQlenUploadQzonFirmware(Handle, microcode, length, true, Progress);
    } else {
        status = KEL_INVALID_PARAMETER;
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_QLEN, "Can't upload PHY FW module.\n");
    }
    KelReleasePhyInterface(Handle);
    return status;
}

KEL_STATUS _KelQorvQlenGetFirmwareVersionEx(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, KEL_PHY_FIRMWARE_VERSION_EX* Version)
{
    if (Version == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t* parts = Version->Parts;
    if (Kind == MODULE_QZON) {
        uint16_t value = 0;
        const KEL_STATUS status = KelReadPhyRegister16Ex(Handle, MMD_VENDOR, REG_QZON_VERSION, &value);
        if (status != KEL_SUCCESS) {
            return status;
        }
        parts[0] = value | KEL_PHY_VERSION_PART_PRESENT;
        for (uint32_t part = 1; part < 5; part++) {
            parts[part] &= ~KEL_PHY_VERSION_PART_PRESENT;
        }
        return KEL_SUCCESS;
    }
    if (Kind != MODULE_SBUS && Kind != MODULE_SERDES) {
        return KEL_INVALID_PARAMETER;
    }
    const bool sbus = Kind == MODULE_SBUS;
    const uint8_t receiver = sbus ? KEL_SBUS_CONTROLLER_RECEIVER : RECEIVER_SERDES_FIRST;
    const KEL_SBUS_INTERRUPT version = sbus ? KEL_SBUS_INTERRUPT{KEL_SBUS_INTERRUPT_SBUS_MODULE, 0}
                                            : KEL_SBUS_INTERRUPT{KEL_SBUS_INTERRUPT_SERDES, 0};
    const KEL_SBUS_INTERRUPT build = sbus ? KEL_SBUS_INTERRUPT{KEL_SBUS_INTERRUPT_SBUS_MODULE, 1}
                                          : KEL_SBUS_INTERRUPT{KEL_SBUS_INTERRUPT_SERDES, 0x003F0000};
    uint16_t firmware = 0;
    uint16_t buildNumber = 0;
    KEL_STATUS status = Logged(_KelQlenSbusInterrupt(Handle, receiver, version, 0, 0, &firmware),
                               sbus ? "Can't read SBus FW version.\n" : "Can't read SerDes FW version.\n");
    if (status == KEL_SUCCESS) {
        status = Logged(_KelQlenSbusInterrupt(Handle, receiver, build, 0, 0, &buildNumber),
                        sbus ? "Can't read SBus build version.\n" : "Can't read SerDes build version.\n");
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    parts[0] = firmware | KEL_PHY_VERSION_PART_PRESENT;
    parts[2] = buildNumber | KEL_PHY_VERSION_PART_PRESENT;
    for (uint32_t part : {1u, 3u, 4u}) {
        parts[part] &= ~KEL_PHY_VERSION_PART_PRESENT;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvQlenGetFirmwareVersionExString(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, char* Buffer, uint32_t Size)
{
    // The build follows the version when the PHY reports one.
    return _KelPhyFirmwareVersionText(Handle, Kind, Buffer, Size, _KelQorvQlenGetFirmwareVersionEx,
                                      [](char* Text, uint32_t Length, const KEL_PHY_FIRMWARE_VERSION_EX& Version) {
                                          const uint32_t version = _KelPhyVersionPart(Version, 0);
                                          if ((Version.Parts[2] & KEL_PHY_VERSION_PART_PRESENT) != 0) {
                                              std::snprintf(Text, Length, "%-4.4X.%-4.4X", version,
                                                            _KelPhyVersionPart(Version, 2));
                                          } else {
                                              std::snprintf(Text, Length, "%-4.4X", version);
                                          }
                                      });
}

// ======================================================================== temperature, loopback, FEC

KEL_STATUS _KelQorvQlenGetPhyTemperature(KEL_ADAPTER_HANDLE Handle, int8_t* Temperature)
{
    Enter(__func__);
    if (Temperature == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const char* readFailed = "Can't read temperature configuration register.\n";
    const char* writeFailed = "Can't write temperature configuration register.\n";
    uint16_t value = 0;
    KEL_STATUS status = Logged(KelReadPhyRegister16Ex(Handle, MMD_VENDOR, REG_SENSOR_ENABLE, &value), readFailed);
    if (status != KEL_SUCCESS ||
        (status = Logged(KelWritePhyRegister16Ex(Handle, MMD_VENDOR, REG_SENSOR_ENABLE, value | 0x8000), writeFailed)) !=
            KEL_SUCCESS) {
        return status;
    }
    uint16_t kept = 0;
    if ((status = Logged(KelReadPhyRegister16Ex(Handle, MMD_VENDOR, REG_SENSOR_CONFIG, &kept), readFailed)) !=
            KEL_SUCCESS ||
        (status = Logged(KelWritePhyRegister16Ex(Handle, MMD_VENDOR, REG_SENSOR_CONFIG, (kept & 0x3FFF) | 0x8000),
                         writeFailed)) != KEL_SUCCESS) {
        return status;
    }
    uint16_t trigger = 0;
    if ((status = Logged(KelReadPhyRegister16Ex(Handle, MMD_VENDOR, REG_SENSOR_TRIGGER, &trigger), readFailed)) !=
        KEL_SUCCESS) {
        return status;
    }
    const char* triggerFailed = "Can't write temperature configuration register, trigering failed.\n";
    if ((status = Logged(KelWritePhyRegister16Ex(Handle, MMD_VENDOR, REG_SENSOR_TRIGGER, trigger | 0x20),
                         triggerFailed)) != KEL_SUCCESS) {
        return status;
    }
    KelDelayMilliseconds(50);
    if ((status = Logged(KelWritePhyRegister16Ex(Handle, MMD_VENDOR, REG_SENSOR_TRIGGER, trigger & ~0x20),
                         triggerFailed)) != KEL_SUCCESS) {
        return status;
    }
    uint16_t reading = 0;
    if ((status = Logged(KelReadPhyRegister16Ex(Handle, MMD_VENDOR, REG_TEMPERATURE, &reading),
                         "Can't read temperature.\n")) != KEL_SUCCESS) {
        return status;
    }
    *Temperature = static_cast<int8_t>(static_cast<int32_t>(reading & 0xFF) - TEMPERATURE_BIAS);
    return Logged(KelWritePhyRegister16Ex(Handle, MMD_VENDOR, REG_SENSOR_CONFIG, kept), "Can't reconfigure PHY.\n");
}

KEL_STATUS _KelQorvQlenSetPhyTemperatureThreshold(KEL_ADAPTER_HANDLE Handle, int32_t Threshold)
{
    Enter(__func__);
    // The register holds threshold + 75 in eight bits: anything outside would name another threshold.
    if (Threshold < -TEMPERATURE_BIAS || Threshold > TEMPERATURE_MAX) {
        return KEL_INVALID_PARAMETER;
    }
    uint16_t value = 0;
    KEL_STATUS status = Logged(KelReadPhyRegister16Ex(Handle, MMD_VENDOR, REG_TEMPERATURE, &value),
                               "Can't read temperature configuration register.\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint16_t threshold = static_cast<uint16_t>((Threshold + TEMPERATURE_BIAS) << 8 | (value & 0xFF));
    return Logged(KelWritePhyRegister16Ex(Handle, MMD_VENDOR, REG_TEMPERATURE, threshold), "Can't set threshold.\n");
}

KEL_STATUS _KelQorvQlenGetPhyTemperatureThreshold(KEL_ADAPTER_HANDLE Handle, int8_t* Threshold)
{
    Enter(__func__);
    if (Threshold == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint16_t value = 0;
    const KEL_STATUS status =
        Logged(KelReadPhyRegister16Ex(Handle, MMD_VENDOR, REG_TEMPERATURE, &value), "Can't read threshold.\n");
    if (status == KEL_SUCCESS) {
        *Threshold = static_cast<int8_t>(static_cast<int32_t>(value >> 8) - TEMPERATURE_BIAS);
    }
    return status;
}

KEL_STATUS _KelQorvQlenReadThermalData(KEL_ADAPTER_HANDLE Handle, void* ThermalData)
{
    Enter(__func__);
    auto* record = static_cast<int8_t*>(ThermalData);
    KEL_STATUS status = Logged(_KelQorvQlenGetPhyTemperature(Handle, &record[1]), "Can't read temperature for thermal data.\n");
    if (status == KEL_SUCCESS) {
        status = Logged(_KelQorvQlenGetPhyTemperatureThreshold(Handle, &record[2]),
                        "Can't read threshold for thermal data.\n");
    }
    return status;
}

KEL_STATUS _KelQorvQlenSetLineLoopback(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    Enter(__func__);
    return Modify(Handle, MMD_PCS, REG_LINE_LOOPBACK, Enable ? LINE_LOOPBACK_BITS : 0, Enable ? 0 : LINE_LOOPBACK_BITS);
}

namespace {
uint32_t FecBase(uint32_t Lane, uint8_t Side) { return Lane << 13 | (Side != 0 ? 0x10AA : 0x00AA); }
}  // namespace

KEL_STATUS _KelQorvQlenSetFecMode(KEL_ADAPTER_HANDLE Handle, uint32_t Lane, uint8_t Side, uint32_t Flags)
{
    Enter(__func__);
    if (Lane > FEC_LANES_MAX) {
        return KEL_INVALID_PARAMETER;
    }
    const uint16_t base = static_cast<uint16_t>(FecBase(Lane, Side));
    uint16_t ability = 0;
    KEL_STATUS status = KelReadPhyRegister16Ex(Handle, MMD_PMA, base, &ability);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint16_t control = static_cast<uint16_t>((Side == 0 ? 0xC100 : 0xD100) + Lane * 0x200);
    if ((status = Modify(Handle, MMD_PMA, control, 0, 0x1)) != KEL_SUCCESS) {
        return status;
    }
    uint16_t baseR = 0;
    if ((Flags & 0x8) != 0 && (ability & 0x1) != 0) {
        baseR = (Flags & 0x10) != 0 && (ability & 0x2) != 0 ? 3 : 1;
    }
    if ((status = KelWritePhyRegister16Ex(Handle, MMD_PMA, base + 1, baseR)) != KEL_SUCCESS) {
        return status;
    }
    uint16_t rs = 0;
    if ((Flags & 0x1) != 0) {
        rs = static_cast<uint16_t>(((Flags & 0x4) != 0 ? 4 : 6) | (Flags & 0x2));
    }
    return KelWritePhyRegister16Ex(Handle, MMD_PMA, base + 30, rs);
}

KEL_STATUS _KelQorvQlenGetFecMode(KEL_ADAPTER_HANDLE Handle, uint32_t Lane, uint8_t Side, uint32_t* Flags)
{
    Enter(__func__);
    if (Lane > FEC_LANES_MAX || Flags == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint16_t base = static_cast<uint16_t>(FecBase(Lane, Side));
    uint16_t control = 0;
    uint16_t rs = 0;
    uint16_t ability = 0;
    KEL_STATUS status = KEL_SUCCESS;
    if ((status = KelReadPhyRegister16Ex(Handle, MMD_PMA, base + 1, &control)) != KEL_SUCCESS ||
        (status = KelReadPhyRegister16Ex(Handle, MMD_PMA, base + 30, &rs)) != KEL_SUCCESS ||
        (status = KelReadPhyRegister16Ex(Handle, MMD_PMA, base, &ability)) != KEL_SUCCESS) {
        return status;
    }
    uint32_t flags = 0;
    if ((rs & 0x4) != 0) {
        flags = (2u * rs - 3) & 7;
    }
    if ((control & 1) != 0 && (ability & 1) != 0) {
        flags |= (control & 2) != 0 && (ability & 2) != 0 ? 0x18 : 0x8;
    }
    *Flags = flags;
    return KEL_SUCCESS;
}

// ======================================================================== EEPROM access bracket

namespace {
uint16_t KeptEepromControl = 0;  // the PHY's own EEPROM control, given back on release
}  // namespace

KEL_STATUS _KelQorvQlenPrepareEepromAccess(KEL_ADAPTER_HANDLE Handle)
{
    Enter(__func__);
    KEL_STATUS status = KelAcquireFlashOwnership(Handle, true);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_QLEN, "ERROR: Failed to get NVM ownership (to arbitrate PHY flash access).\n");
    } else if ((status = KelAcquirePhyInterface(Handle)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_QLEN, "ERROR: Failed to turn off FW link management.\n");
        KelReleaseFlashOwnership(Handle);  // what was taken goes back
    } else {
        status = KelReadPhyRegister16Ex(Handle, MMD_VENDOR, REG_EEPROM_CONTROL, &KeptEepromControl);
        if (status == KEL_SUCCESS) {
            status = KelWritePhyRegister16Ex(Handle, MMD_VENDOR, REG_EEPROM_CONTROL, KeptEepromControl | 1);
        }
        if (status == KEL_SUCCESS) {
            KelDelayMilliseconds(200);
            status = Write(Handle, MMD_VENDOR, REG_BLOCK_RESET, 0x3000);
        }
        if (status == KEL_SUCCESS) {
            KelDelayMilliseconds(50);
            status = Write(Handle, MMD_VENDOR, REG_BLOCK_RESET, 0x2000);
        }
        if (status == KEL_SUCCESS) {
            Handle->ExternalPhy.FlashOwned = 1;
        } else {
            // The firmware's link management and the NVM must not stay with a failed bracket.
            KelReleasePhyInterface(Handle);
            KelReleaseFlashOwnership(Handle);
        }
    }
    KelDebugPrint(MASK_TRACE, "Exiting: %s\n", __func__);
    return status;
}

KEL_STATUS _KelQorvQlenReleaseEepromAccess(KEL_ADAPTER_HANDLE Handle)
{
    Enter(__func__);
    KEL_STATUS status = KEL_SUCCESS;
    if (Handle->ExternalPhy.FlashOwned == 0) {
        KelDebugPrint(MASK_QLEN, "Warning. Resources for Qlen EEPROM access are already released.\n");
    } else {
        KelWritePhyRegister16Ex(Handle, MMD_VENDOR, REG_EEPROM_CONTROL, KeptEepromControl);
        KelDelayMilliseconds(200);
        Write(Handle, MMD_VENDOR, REG_BLOCK_RESET, 0);
        if ((status = KelReleasePhyInterface(Handle)) != KEL_SUCCESS) {
            KelDebugPrint(MASK_QLEN, "ERROR: Failed to turn on FW link management.\n");
        } else if ((status = KelReleaseFlashOwnership(Handle)) != KEL_SUCCESS) {
            KelDebugPrint(MASK_QLEN, "ERROR: Failed to release NVM ownership (to arbitrate PHY flash access).\n");
        } else {
            Handle->ExternalPhy.FlashOwned = 0;
        }
    }
    KelDebugPrint(MASK_TRACE, "Exiting: %s\n", __func__);
    return status;
}
