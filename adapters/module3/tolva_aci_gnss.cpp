// The newest module-3 model's GNSS receiver over the firmware's I2C commands to its
// netlist node: register 253 tells the bytes waiting, register 0xFF carries the stream.
// Writes go in pieces of up to five bytes, the first as the I2C memory address; UBX
// frames are built and checked here. The version answer is handed over as the whole
// frame it is, and an RF block is taken only from the bytes that arrived.
#include "adapters/module3/tolva_aci_gnss.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "adapters/module3/tolva_aci.h"
#include "adapters/module3/tolva_aci_netlist.h"
#include "adapters/module3/tolva_aci_tools.h"
#include "adapters/module3/tolva_aci_tools_scope.h"
#include "adapters/module3/tolva_osdep.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelclock.h"

namespace {

constexpr uint32_t MASK_GPS = 0x80000;
constexpr uint16_t REG_LENGTH = 253;
constexpr uint16_t REG_STREAM = 0xFF;
constexpr uint8_t LENGTH_READ = 0x82;  // two bytes
constexpr uint32_t LENGTH_POLLS = 255;
constexpr uint32_t LENGTH_POLL_MS = 10;
constexpr uint32_t READ_PIECE = 15;
constexpr uint32_t WRITE_PIECE = 5;
constexpr uint32_t ACK_SEARCH = 4095;
constexpr uint32_t ACK_REST = 9;
constexpr uint8_t UBX_SYNC_1 = 0xB5;
constexpr uint8_t UBX_SYNC_2 = 0x62;
constexpr uint32_t UBX_HEADER = 6;
constexpr uint32_t UBX_OVERHEAD = 8;
constexpr uint8_t CLASS_CFG = 0x06;
constexpr uint8_t CLASS_MON = 0x0A;
constexpr uint8_t ID_MON_VER = 0x04;
constexpr uint8_t ID_CFG_VALSET = 0x8A;
constexpr uint8_t ID_MON_RF = 0x38;
constexpr uint8_t ID_ACK_ACK = 0x01;
constexpr uint32_t INFO_MINIMUM = 48;
constexpr uint32_t INFO_ROUNDS = 10;
constexpr uint32_t INFO_SEARCH = 2000;
constexpr uint32_t RF_READS = 10;
constexpr uint32_t RF_BUFFER = 0x10000;
constexpr uint32_t RF_BLOCKS_AT = 4;
constexpr uint32_t RF_BLOCK_BYTES = 24;
constexpr uint32_t RF_MONITOR_KEY = 0x20910359;
constexpr uint8_t EXPANDER_GNSS_DISABLED = 0x10;

bool HandleValid(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle) || _KelTolvaGetInterface(Handle) == nullptr) {
        KelDebugPrint(MASK_GPS, "ERROR: Invalid adapter handle\n");
        return false;
    }
    return true;
}

KEL_STATUS InvalidParameter()
{
    KelDebugPrint(MASK_GPS, "ERROR: Invalid parameter\n");
    return KEL_INVALID_PARAMETER;
}

tolva_hw* HwOf(KEL_ADAPTER_HANDLE Handle) { return &_KelTolvaGetInterface(Handle)->Hardware; }

// The receiver's topology address, or 0xC86A0A02 when the netlist has no receiver.
KEL_STATUS ReceiverAddress(tolva_hw* hw, uint64_t* Topology)
{
    uint16_t handle = 0;
    if (tolva_find_netlist_node(hw, TOLVA_NODE_TYPE_GNSS, TOLVA_PART_GNSS, &handle) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_GPS, "ERROR: Failed to obtain GPS handle\n");
        return KEL_STATUS_TOLVA_ACI_FAILED;
    }
    *Topology = tolva_topo_addr_node(handle);
    return KEL_SUCCESS;
}

int32_t ReadStream(tolva_hw* hw, uint64_t Topology, uint8_t* Data, uint32_t Count)
{
    return tolva_aci_read_i2c(hw, Topology, 0, REG_STREAM, static_cast<uint8_t>(Count), Data);
}

// Reads Count bytes of the stream in pieces of 15 at most.
int32_t ReadStreamPieces(tolva_hw* hw, uint64_t Topology, uint8_t* Data, uint32_t Count)
{
    for (uint32_t done = 0; done < Count;) {
        const uint32_t piece = std::min(READ_PIECE, Count - done);
        const int32_t status = ReadStream(hw, Topology, Data + done, piece);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
        done += piece;
    }
    return TOLVA_SUCCESS;
}

// A UBX frame of the class, id and payload with its checksum.
std::unique_ptr<uint8_t[]> UbxFrame(uint8_t Class, uint8_t Id, const uint8_t* Payload, uint16_t Length)
{
    const uint32_t size = Length + UBX_OVERHEAD;
    std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[size]);
    if (frame == nullptr) {
        return frame;
    }
    frame[0] = UBX_SYNC_1;
    frame[1] = UBX_SYNC_2;
    frame[2] = Class;
    frame[3] = Id;
    frame[4] = static_cast<uint8_t>(Length);
    frame[5] = static_cast<uint8_t>(Length >> 8);
    if (Length != 0) {
        std::memcpy(&frame[UBX_HEADER], Payload, Length);
    }
    _KelPesvoCalcUbxMessageChecksum(frame.get(), static_cast<uint16_t>(size), &frame[size - 2], &frame[size - 1]);
    return frame;
}

// Presence with the caller's texts for a failed query and an absent receiver.
KEL_STATUS RequirePresent(KEL_ADAPTER_HANDLE Handle)
{
    bool present = false;
    const KEL_STATUS status = _KelPesvoIsGpsPresent(Handle, &present);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_GPS, "ERROR: Could not determine GPS presence\n");
        return status;
    }
    if (!present) {
        KelDebugPrint(MASK_GPS, "GPS module not present\n");
        return KEL_STATUS_NOT_SUPPORTED_IN_MODE;
    }
    return KEL_SUCCESS;
}

// The CFG-VALSET that switches the RF monitoring output on or off in RAM.
KEL_STATUS SetRfMonitoring(KEL_ADAPTER_HANDLE Handle, bool On)
{
    const uint8_t payload[9] = {0,
                                1,
                                0,
                                0,
                                static_cast<uint8_t>(RF_MONITOR_KEY),
                                static_cast<uint8_t>(RF_MONITOR_KEY >> 8),
                                static_cast<uint8_t>(RF_MONITOR_KEY >> 16),
                                static_cast<uint8_t>(RF_MONITOR_KEY >> 24),
                                static_cast<uint8_t>(On ? 1 : 0)};
    const std::unique_ptr<uint8_t[]> frame = UbxFrame(CLASS_CFG, ID_CFG_VALSET, payload, sizeof(payload));
    if (frame == nullptr) {
        KelDebugPrint(MASK_GPS, "ERROR: Failed to allocate buffer for UBX-CFG-VALSET message\n");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    const KEL_STATUS status = _KelPesvoGpsWriteData(Handle, frame.get(), sizeof(payload) + UBX_OVERHEAD, true);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_GPS, "ERROR: Failed to enable GPS monitoring\n");
    }
    return status;
}

uint32_t Le16(const uint8_t* Bytes) { return Bytes[0] | uint32_t{Bytes[1]} << 8; }

}  // namespace

KEL_STATUS _KelPesvoIsGpsPresent(KEL_ADAPTER_HANDLE Handle, bool* Present)
{
    if (!HandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Present == nullptr) {
        return InvalidParameter();
    }
    *Present = false;
    const PESVO_TOOLS_ACI_SCOPE tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return tools.Status();
    }
    tolva_hw* hw = HwOf(Handle);
    if (!tolva_gnss_in_netlist(hw)) {
        KelDebugPrint(MASK_GPS, "GPS not found in netlist\n");
        return KEL_SUCCESS;
    }
    uint8_t pins = 0;
    if (tolva_read_sw_expander_pin(hw, 0, &pins) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_GPS, "ERROR: Failed to read state of SW expander pins\n");
        return KEL_STATUS_TOLVA_ACI_FAILED;
    }
    *Present = (pins & EXPANDER_GNSS_DISABLED) == 0;
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoGpsReadData(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length)
{
    if (!HandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Buffer == nullptr || Length == nullptr || *Length == 0) {
        return InvalidParameter();
    }
    const uint32_t room = *Length;
    *Length = 0;
    const PESVO_TOOLS_ACI_SCOPE tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return tools.Status();
    }
    tolva_hw* hw = HwOf(Handle);
    uint64_t topology = 0;
    KEL_STATUS status = ReceiverAddress(hw, &topology);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint32_t available = 0;
    for (uint32_t poll = 0; poll < LENGTH_POLLS; poll++) {
        if (poll != 0) {
            tolva_msec_delay(LENGTH_POLL_MS);
        }
        uint8_t waiting[2] = {};
        if (tolva_aci_read_i2c(hw, topology, 0, REG_LENGTH, LENGTH_READ, waiting) != TOLVA_SUCCESS) {
            KelDebugPrint(MASK_GPS, "ERROR: Failed to read data length from GPS module\n");
            return KEL_STATUS_TOLVA_ACI_FAILED;
        }
        available = uint32_t{waiting[0]} << 8 | waiting[1];  // big endian on the bus
        if (available != 0 && available != 0xFFFF) {
            break;
        }
    }
    uint32_t read = 0;
    while (read < available && read < room) {
        const uint32_t piece = std::min({READ_PIECE, room - read, available - read});
        if (ReadStream(hw, topology, Buffer + read, piece) != TOLVA_SUCCESS) {
            KelDebugPrint(MASK_GPS, "ERROR: Failed to read data from GPS module\n");
            status = KEL_STATUS_TOLVA_ACI_FAILED;
            break;
        }
        read += piece;
    }
    *Length = read;
    return status;
}

KEL_STATUS _KelPesvoGpsWriteData(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Length, bool WaitForAck)
{
    if (!HandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Data == nullptr || Length < 2) {
        return InvalidParameter();
    }
    const PESVO_TOOLS_ACI_SCOPE tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return tools.Status();
    }
    tolva_hw* hw = HwOf(Handle);
    uint64_t topology = 0;
    const KEL_STATUS status = ReceiverAddress(hw, &topology);
    if (status != KEL_SUCCESS) {
        return status;
    }
    // Pieces of five; a remainder of one would leave a piece without data, so the last
    // full piece gives up a byte to it.
    std::vector<uint32_t> pieces(Length / WRITE_PIECE, WRITE_PIECE);
    const uint32_t rest = Length % WRITE_PIECE;
    if (rest == 1 && !pieces.empty()) {
        pieces.back() = WRITE_PIECE - 1;
        pieces.push_back(2);
    } else if (rest != 0) {
        pieces.push_back(rest);
    }
    uint32_t at = 0;
    for (uint32_t piece : pieces) {
        if (tolva_aci_write_i2c(hw, topology, 0, Data[at], static_cast<uint8_t>(piece - 1), Data + at + 1) !=
            TOLVA_SUCCESS) {
            KelDebugPrint(MASK_GPS, "ERROR: Failed to write data to GPS module over I2C\n");
            return KEL_STATUS_TOLVA_ACI_FAILED;
        }
        at += piece;
    }
    if (!WaitForAck) {
        KelDebugPrint(MASK_GPS, "Skipping ACK read\n");
        return KEL_SUCCESS;
    }
    for (uint32_t attempt = 0; attempt < ACK_SEARCH; attempt++) {
        uint8_t byte = 0;
        if (ReadStream(hw, topology, &byte, 1) != TOLVA_SUCCESS) {
            KelDebugPrint(MASK_GPS, "ERROR: Failed to read ACK message from GPS module\n");
            return KEL_STATUS_TOLVA_ACI_FAILED;
        }
        if (byte != UBX_SYNC_1) {
            continue;
        }
        KelDebugPrint(MASK_GPS, "Detected ACK message from GPS module\n");
        uint8_t ack[ACK_REST] = {};
        if (ReadStream(hw, topology, ack, ACK_REST) != TOLVA_SUCCESS) {
            KelDebugPrint(MASK_GPS, "ERROR: Failed to read ACK message from GPS module\n");
            return KEL_STATUS_TOLVA_ACI_FAILED;
        }
        if (ack[2] == ID_ACK_ACK) {
            KelDebugPrint(MASK_GPS, "Successfully read ACK message from GPS module\n");
            return KEL_SUCCESS;
        }
        break;
    }
    KelDebugPrint(MASK_GPS, "ERROR: Failed to obtain ACK from GPS module\n");
    return KEL_STATUS_IO_FAILURE;
}

KEL_STATUS _KelPesvoCalcUbxMessageChecksum(const uint8_t* Message, uint16_t Size, uint8_t* CkA, uint8_t* CkB)
{
    return KelCalcUbxChecksum(Message, Size, CkA, CkB);
}

KEL_STATUS _KelPesvoGpsGetInfo(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length)
{
    if (!HandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Buffer == nullptr || Length == nullptr) {
        return InvalidParameter();
    }
    if (*Length < INFO_MINIMUM) {
        KelDebugPrint(MASK_GPS, "ERROR: Buffer for GPS info is too small\n");
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    const PESVO_TOOLS_ACI_SCOPE tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return tools.Status();
    }
    KEL_STATUS status = RequirePresent(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    tolva_hw* hw = HwOf(Handle);
    uint64_t topology = 0;
    status = ReceiverAddress(hw, &topology);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const std::unique_ptr<uint8_t[]> poll = UbxFrame(CLASS_MON, ID_MON_VER, nullptr, 0);
    if (poll == nullptr) {
        KelDebugPrint(MASK_GPS, "ERROR: Failed to calculate UBX message checksum\n");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    status = _KelPesvoGpsWriteData(Handle, poll.get(), UBX_OVERHEAD, false);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_GPS, "ERROR: Failed to poll for GPS FW version\n");
        return status;
    }
    for (uint32_t round = 0; round < INFO_ROUNDS; round++) {
        uint8_t byte = 0;
        bool synced = false;
        for (uint32_t n = 0; n < INFO_SEARCH && !synced; n++) {
            synced = ReadStream(hw, topology, &byte, 1) == TOLVA_SUCCESS && byte == UBX_SYNC_1;
        }
        if (!synced) {
            continue;
        }
        std::vector<uint8_t> frame(UBX_HEADER);
        frame[0] = UBX_SYNC_1;
        if (ReadStream(hw, topology, &frame[1], UBX_HEADER - 1) != TOLVA_SUCCESS) {
            continue;
        }
        const uint32_t answer = Le16(&frame[4]) + 2;  // the payload and the checksum
        frame.resize(UBX_HEADER + answer);
        if (ReadStreamPieces(hw, topology, &frame[UBX_HEADER], answer) != TOLVA_SUCCESS) {
            continue;
        }
        if (frame.size() > *Length) {
            KelDebugPrint(MASK_GPS, "ERROR: Buffer for GPS info is too small\n");
            return KEL_STATUS_NOT_ENOUGH_SPACE;
        }
        std::memcpy(Buffer, frame.data(), frame.size());
        *Length = static_cast<uint32_t>(frame.size());
        return KEL_SUCCESS;
    }
    *Length = 0;
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoGpsGetRfBlockState(KEL_ADAPTER_HANDLE Handle, uint32_t Block, KEL_GPS_RF_BLOCK_STATE* State,
                                       uint32_t* BlockCount)
{
    if (!HandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (State == nullptr) {
        return InvalidParameter();
    }
    KEL_STATUS status = RequirePresent(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    status = SetRfMonitoring(Handle, true);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[RF_BUFFER]);
    if (data == nullptr) {
        SetRfMonitoring(Handle, false);
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    uint32_t length = 0;
    for (uint32_t read = 0; read < RF_READS; read++) {
        length = RF_BUFFER - 1;
        if (_KelPesvoGpsReadData(Handle, data.get(), &length) != KEL_SUCCESS) {
            KelDebugPrint(MASK_GPS, "ERROR: Failed to read GPS monitoring message\n");
            break;
        }
        if (length >= 2 && data[0] == UBX_SYNC_1 && data[1] == UBX_SYNC_2) {
            break;
        }
    }
    status = SetRfMonitoring(Handle, false);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const bool monRf = length >= UBX_HEADER + RF_BLOCKS_AT && data[0] == UBX_SYNC_1 && data[1] == UBX_SYNC_2 &&
                       data[2] == CLASS_MON && data[3] == ID_MON_RF;
    if (monRf) {
        KelDebugPrint(MASK_GPS, "Received valid UBX-MON-RF message\n");
        const uint32_t blocks = data[UBX_HEADER + 1];
        if (Block >= blocks) {
            KelDebugPrint(MASK_GPS, "ERROR: Invalid RF block index\n");
            return KEL_INVALID_PARAMETER;
        }
        // A block the message claims but did not carry is not read.
        const uint32_t at = UBX_HEADER + RF_BLOCKS_AT + RF_BLOCK_BYTES * Block;
        if (at + RF_BLOCK_BYTES <= length) {
            *State = {data[at + 2], data[at + 3], static_cast<uint16_t>(Le16(&data[at + 12]))};
            if (BlockCount != nullptr) {
                *BlockCount = blocks;
            }
            KelDebugPrint(MASK_GPS, "Block: %d", static_cast<int>(Block));
            KelDebugPrint(MASK_GPS, "\tAntenna status: %d", static_cast<int>(State->AntennaStatus));
            KelDebugPrint(MASK_GPS, "\tAntenna power: %d", static_cast<int>(State->AntennaPower));
            KelDebugPrint(MASK_GPS, "\tNoise level: %d\n", static_cast<int>(State->Noise));
            return KEL_SUCCESS;
        }
    }
    KelDebugPrint(MASK_GPS, "ERROR: Received invalid UBX-MON-RF message\n");
    return KEL_STATUS_IO_FAILURE;
}

KEL_STATUS _KelPesvoGpsSendConfig(KEL_ADAPTER_HANDLE Handle, uint8_t MessageId, const uint8_t* Payload,
                                  uint16_t Length)
{
    if (!HandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Payload == nullptr || Length == 0) {
        return InvalidParameter();
    }
    const PESVO_TOOLS_ACI_SCOPE tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return tools.Status();
    }
    KEL_STATUS status = RequirePresent(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const std::unique_ptr<uint8_t[]> frame = UbxFrame(CLASS_CFG, MessageId, Payload, Length);
    if (frame == nullptr) {
        KelDebugPrint(MASK_GPS, "ERROR: Failed to allocate UBX message buffer\n");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    const uint32_t size = uint32_t{Length} + UBX_OVERHEAD;
    KelDebugPrint(MASK_GPS, "UBX message: ");
    for (uint32_t at = 0; at < size; at++) {
        KelDebugPrint(MASK_GPS, "0x%02x ", frame[at]);
    }
    KelDebugPrint(MASK_GPS, "\n");
    status = _KelPesvoGpsWriteData(Handle, frame.get(), size, true);
    KelDebugPrint(MASK_GPS, status != KEL_SUCCESS ? "ERROR: Failed to write GPS config data"
                                                  : "GPS config data successfully written");
    return status;
}
