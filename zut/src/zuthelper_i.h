// The register screens and their number and text helpers: 64-bit values as hex or grouped
// decimal text, decimal text to a number, pieces of file names, linking and arranging
// controls, text images of 16-bit words; and the screens that show and change an
// adapter's registers, memory buffers and the debug print options.
#pragma once

#include <cstdint>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/hwbus_i.h"
#include "kel/src/keltypes.h"
#include "zut/src/zutcontl.h"

// A layout of ZutArrangeControls: pairs of (control index, column from 1), ended by 255.
constexpr uint8_t ZUT_LAYOUT_END = 255;
constexpr uint8_t ZUT_LAYOUT_EMPTY_ROW = 254;
constexpr uint32_t ZUT_LAYOUT_COLUMN_SLOTS = 19;

char* ZutQwordToText(char* Buffer, uint64_t Value, uint8_t Decimal, uint8_t Separators);
char* ZutQwordToHexText(char* Buffer, uint64_t Value);
char* ZutQwordToGroupedDecimalText(char* Buffer, uint64_t Value);
char* _ZutFormatQwordHex(char* Buffer, uint64_t Value);
char* _ZutQwordToDecimalText(char* Buffer, uint64_t Value, uint8_t Separators);
char* _ZutInsertThousandsSeparators(char* Destination, const char* Digits);
char* _ZutReverseText(char* Text, uint32_t Size);
uint64_t ZutDecimalTextToNumber(const char* Text);
int _ZutUpperCaseText(char* Text);
int ZutGetFileBaseName(const char* Path, char* Destination);
int ZutGetTextBeforeDot(const char* Text, char* Destination);
int ZutGetFileExtension(const char* Text, char* Destination);
int ZutLinkControls(ZUT_CONTROL* First, ZUT_CONTROL* Second, uint8_t Vertical);
int ZutArrangeControls(ZUT_SELECTION_SCREEN* Screen, uint32_t ColumnStep, const uint8_t* Layout);
int ZutCheckHexWordText(const char* Text, uint32_t Size);
void ZutParseHexWordText(char* Text, uint32_t* Size);

// ======================================================================== register screens
//
// Full-screen viewers and editors of an adapter's registers through the adapter access
// library: the register list over every register space, the bit, long-hex and digit
// editors, the PHY screens, the single-register editors, the mPHY mode menu and GbE
// status list, the memory buffer editor with the raw configuration screens, and the debug
// print options screen. They share one static state for the life of the process.

// Register spaces: how a register is read and written and what selects it besides its offset.
enum ZUT_REGISTER_SPACE : uint32_t {
    ZUT_SPACE_MAC = 0,
    ZUT_SPACE_PHY = 1,
    ZUT_SPACE_MPHY = 2,
    ZUT_SPACE_PCI = 3,
    ZUT_SPACE_ANALOG = 4,
    ZUT_SPACE_EXTENDED = 6,
    ZUT_SPACE_EEPROM = 7,
    ZUT_SPACE_PCI_EXPRESS = 8,
    ZUT_SPACE_MIXED = 9,
    ZUT_SPACE_SHORT_MAC = 10,
    ZUT_SPACE_SIDEBAND = 11,
    ZUT_SPACE_I2C = 13,
};
constexpr uint32_t ZUT_SPACE_COUNT = 14;  // codes 5 and 12 have no space

constexpr uint32_t ZUT_REGISTER_NAME_SIZE = 80;

// The caller's row for one register of a list.
struct ZUT_REGISTER_DESCRIPTOR {
    uint32_t Offset;    // register offset, EEPROM word or configuration dword index
    uint32_t Page;      // page, sideband port or I2C address of a mixed list's item
    uint8_t FirstBit;
    uint8_t BitCount;   // 0: the whole register
    uint32_t Space;     // a mixed list's item space; the list wrappers set it
    char Name[ZUT_REGISTER_NAME_SIZE];  // "%d" shows the item's index, "%%" a percent sign
};

// What a control loop leaves behind when it ends.
typedef uint16_t ZUT_ACTION_CODE;
constexpr ZUT_ACTION_CODE ZUT_ACTION_NONE = 0;
constexpr ZUT_ACTION_CODE ZUT_ACTION_LEAVE = 0x00FE;
constexpr ZUT_ACTION_CODE ZUT_ACTION_ESCAPE = 0xF102;
constexpr ZUT_ACTION_CODE ZUT_ACTION_KEY_BASE = 0xF100;       // + key number: memory editor, buttons
constexpr ZUT_ACTION_CODE ZUT_ACTION_REFRESH = 0xF10B;        // F5
constexpr ZUT_ACTION_CODE ZUT_ACTION_COMMIT = 0xF10C;         // F6
constexpr ZUT_ACTION_CODE ZUT_ACTION_SAVE = 0xF10D;           // F7
constexpr ZUT_ACTION_CODE ZUT_ACTION_NEXT_PAGE_F9 = 0xF10F;
constexpr ZUT_ACTION_CODE ZUT_ACTION_PREVIOUS_PAGE_F10 = 0xF110;
constexpr ZUT_ACTION_CODE ZUT_ACTION_NEXT_PAGE = 0xF113;
constexpr ZUT_ACTION_CODE ZUT_ACTION_PREVIOUS_PAGE = 0xF114;
// A function key in a list field: (key number + 234) x 256.
constexpr ZUT_ACTION_CODE ZUT_ACTION_DUMP = 0xF300;           // F3
constexpr ZUT_ACTION_CODE ZUT_ACTION_LIST_REFRESH = 0xF500;   // F5
constexpr ZUT_ACTION_CODE ZUT_ACTION_PHY_PAGE = 0xF700;       // F7
constexpr ZUT_ACTION_CODE ZUT_ACTION_PHY_ADDRESS = 0xF800;    // F8
constexpr ZUT_ACTION_CODE ZUT_ACTION_OFFSET_BASE = 0xF900;    // F9

// One extra key of the caller's on a register list or memory buffer screen.
struct ZUT_SCREEN_EXTRA_KEY {
    void (*Handler)(ZUT_SCREEN_EXTRA_KEY* Key);
    uint64_t Key;         // the key code as ZutReadKey gives it for a function or cursor key
    uint64_t ActionCode;  // the action code the key leaves in a list's control loop
    char Label[ZUT_REGISTER_NAME_SIZE];
    char SecondLabel[ZUT_REGISTER_NAME_SIZE];
    uint8_t Exit;         // set by the handler: the screen ends after it returns
    void* Data;           // the caller's
};

// The state all register screens share, kept between screens.
struct ZUT_REGISTER_SCREEN_STATE {
    uint16_t CurrentPhyPage;
    uint16_t PhyAddress;
    uint16_t OffsetBase;
    uint32_t SidebandPort;
    uint8_t I2CAddress;
    ZUT_ACTION_CODE LastAction;
    ZUT_CONTROL* MemoryCurrent;
    ZUT_CONTROL* DebugCurrent;
    char BinaryText[41];
};
ZUT_REGISTER_SCREEN_STATE* ZutGetRegisterScreenState();

// ---- bit fields ----
uint32_t ZutGetBitField(uint32_t Value, uint8_t FirstBit, uint8_t BitCount);
uint32_t ZutSetBitField(uint32_t Value, uint32_t FieldValue, uint8_t FirstBit, uint8_t BitCount);
uint32_t ZutBitCountToHexDigits(uint32_t BitCount);

// ---- value editors: 1 when the user saved, 0 when cancelled ----
uint8_t ZutEditHexValue(char* Text, uint32_t Digits);
uint8_t ZutEditHexValue(uint8_t* Text, uint32_t Digits);
uint8_t ZutEditHexValueEx(char* Text, uint32_t Digits);
uint8_t ZutEditHexValueEx(uint8_t* Text, uint32_t Digits);
uint8_t ZutEditLongHexValue(char* Text, uint32_t Digits);
uint8_t ZutEditLongHexValue(uint8_t* Text, uint32_t Digits);
void _ZutEditNibbleBits(ZUT_CONTROL* Group);
void _ZutEditBoundValue(ZUT_CONTROL* Field);
char* _ZutBinaryText(uint64_t Value, uint32_t Digits, uint8_t Grouped);
char* ZutHexTextToBinaryText(const char* HexText, uint8_t Grouped);
uint64_t _ZutBinaryTextValue(const char* Text);

// ---- register lists ----
KEL_STATUS ZutShowRegisterList(KEL_ADAPTER_HANDLE Adapter, ZUT_REGISTER_DESCRIPTOR* Descriptors, uint32_t Count,
                               const char* Title, uint32_t Space, ZUT_SCREEN_EXTRA_KEY* ExtraKey, uint8_t ViewOnly);
KEL_STATUS ZutShowMixedRegisterList(KEL_ADAPTER_HANDLE Adapter, ZUT_REGISTER_DESCRIPTOR* Descriptors, uint32_t Count,
                                    ZUT_SCREEN_EXTRA_KEY* ExtraKey, const char* Title);
KEL_STATUS ZutShowMacRegisterList(KEL_ADAPTER_HANDLE Adapter, ZUT_REGISTER_DESCRIPTOR* Descriptors, uint32_t Count,
                                  const char* Title);
KEL_STATUS ZutShowShortMacRegisterList(KEL_ADAPTER_HANDLE Adapter, ZUT_REGISTER_DESCRIPTOR* Descriptors,
                                       uint32_t Count, const char* Title);
KEL_STATUS ZutShowExtendedRegisterList(KEL_ADAPTER_HANDLE Adapter, ZUT_REGISTER_DESCRIPTOR* Descriptors,
                                       uint32_t Count, const char* Title);
KEL_STATUS ZutViewMacRegisterList(KEL_ADAPTER_HANDLE Adapter, ZUT_REGISTER_DESCRIPTOR* Descriptors, uint32_t Count,
                                  const char* Title);
KEL_STATUS ZutViewExtendedRegisterList(KEL_ADAPTER_HANDLE Adapter, ZUT_REGISTER_DESCRIPTOR* Descriptors,
                                       uint32_t Count, const char* Title);
// The write-back of one value field of a register space.
void _ZutWriteRegisterField(ZUT_CONTROL* Field, uint32_t Space);

// A register list of one screen call: its items in list order, laid out once.
struct ZUT_REGISTER_ITEM {
    char Name[ZUT_REGISTER_NAME_SIZE];
    uint8_t ShowName;
    uint8_t NameRow;
    uint8_t NameColumn;
    uint32_t Offset;  // as listed; the offset base is added where the register is reached
    uint8_t ShowOffset;
    uint8_t OffsetRow;
    uint8_t OffsetColumn;
    uint32_t Page;
    uint8_t FirstBit;
    uint8_t BitCount;
    ZUT_CONTROL Field;  // its bound pointer leads back to the item, its user data is the adapter
    uint32_t Space;
    ZUT_REGISTER_ITEM* Next;
    ZUT_REGISTER_ITEM* Previous;
};

struct ZUT_REGISTER_LIST {
    KEL_ADAPTER_HANDLE Adapter;
    void* Context;  // a caller's pointer in place of the adapter
    ZUT_REGISTER_ITEM* Head;
    ZUT_REGISTER_ITEM* Tail;
    uint32_t Space;
    char Title[ZUT_REGISTER_NAME_SIZE];
    uint32_t Columns;  // 0 automatic, 1 or 2
    uint32_t Count;
    uint8_t ViewOnly;
    ZUT_SCREEN_EXTRA_KEY* ExtraKey;
    uint32_t ModuleId;  // of the adapter's location, for the PHY list's keys
};

// The building blocks of the list screens.
ZUT_REGISTER_LIST* _ZutCreateRegisterList(KEL_ADAPTER_HANDLE Adapter, uint32_t Space, uint32_t Columns,
                                          const char* Title, ZUT_SCREEN_EXTRA_KEY* ExtraKey, uint8_t ViewOnly);
ZUT_REGISTER_LIST* _ZutCreateContextRegisterList(void* Context, uint32_t Space, uint32_t Columns, const char* Title,
                                                 uint8_t ViewOnly);
KEL_STATUS _ZutAddRegisterItem(ZUT_REGISTER_LIST* List, uint32_t Offset, uint32_t Page, uint8_t FirstBit,
                               uint8_t BitCount, uint32_t Space, const char* Name, uint8_t ShowOffset,
                               uint8_t ShowName);
KEL_STATUS _ZutAddPlainRegisterItem(ZUT_REGISTER_LIST* List, uint32_t Offset, const char* Name, uint8_t ShowOffset,
                                    uint8_t ShowName);
// Places the items; a list wider than the screen is reported and refused (0xC86C1007).
KEL_STATUS _ZutLayoutRegisterList(ZUT_REGISTER_LIST* List);
KEL_STATUS _ZutFreeRegisterList(ZUT_REGISTER_LIST* List);
KEL_STATUS _ZutShowPhyAddressPanel(ZUT_REGISTER_LIST* List);
uint16_t _ZutAskPhyPage(uint16_t Current);
uint16_t _ZutAskPhyAddress(uint16_t Current);
uint16_t _ZutAskPhyOffsetBase(uint16_t Current);

// ---- PHY screens ----
KEL_STATUS ZutShowPhyRegisterList(KEL_ADAPTER_HANDLE Adapter, const uint32_t* Offsets, uint32_t Count,
                                  const char* Title);
KEL_STATUS ZutViewPhyRegisterList(KEL_ADAPTER_HANDLE Adapter, const uint32_t* Offsets, uint32_t Count,
                                  const char* Title);
KEL_STATUS ZutEditPhyRegister(KEL_ADAPTER_HANDLE Adapter);

// ---- single-register editors, mPHY modes, GbE status ----
KEL_STATUS ZutEditSidebandRegister(KEL_ADAPTER_HANDLE Adapter);
KEL_STATUS ZutEditMphyRegister(KEL_ADAPTER_HANDLE Adapter);
KEL_STATUS ZutEditAnalogRegister(KEL_ADAPTER_HANDLE Adapter);
KEL_STATUS ZutEditI2CRegister(KEL_ADAPTER_HANDLE Adapter);
KEL_STATUS ZutShowMphyModeMenu(KEL_ADAPTER_HANDLE Adapter);
KEL_STATUS ZutShowGbeMphyStatus(KEL_ADAPTER_HANDLE Adapter, void* Unused, uint32_t Count, const char* Title);

// ---- memory buffer editor and raw configuration space ----
// Flags: bits 0-4 address digits, 5 element addresses, 6 half-row element addresses, 7
// per-cell addresses (32-bit), 8-12 elements per row, 13 centred, 14 character column (8-bit).
constexpr uint32_t ZUT_MEMORY_ELEMENT_ADDRESSES = 0x20;
constexpr uint32_t ZUT_MEMORY_HALF_ROW_ADDRESSES = 0x40;
constexpr uint32_t ZUT_MEMORY_CELL_ADDRESSES = 0x80;
constexpr uint32_t ZUT_MEMORY_CENTRED = 0x2000;
constexpr uint32_t ZUT_MEMORY_CHARACTERS = 0x4000;

KEL_STATUS ZutShowMemoryBuffer(void* Buffer, uint32_t ElementCount, uint32_t AddressBase, uint32_t FirstElement,
                               ZUT_SCREEN_EXTRA_KEY* ExtraKey, uint32_t Rows, uint8_t ReadOnly, const char* Title,
                               uint32_t ElementBits, uint32_t Flags, uint8_t* Modified);
KEL_STATUS ZutShowByteBuffer(void* Buffer, uint32_t ElementCount, uint32_t FirstElement, uint32_t Rows,
                             uint8_t ReadOnly, const char* Title, const uint32_t* Flags, uint8_t* Modified);
KEL_STATUS ZutShowWordBuffer(void* Buffer, uint32_t ElementCount, uint32_t FirstElement, uint32_t Rows,
                             uint8_t ReadOnly, const char* Title, const uint32_t* Flags, uint8_t* Modified);
KEL_STATUS ZutShowDwordBuffer(void* Buffer, uint32_t ElementCount, uint32_t FirstElement, uint32_t Rows,
                              uint8_t ReadOnly, const char* Title, const uint32_t* Flags, uint8_t* Modified);
KEL_STATUS ZutShowQwordBuffer(void* Buffer, uint32_t ElementCount, uint32_t FirstElement, uint32_t Rows,
                              uint8_t ReadOnly, const char* Title, const uint32_t* Flags, uint8_t* Modified);
KEL_STATUS ZutShowByteBufferWithKey(void* Buffer, uint32_t ElementCount, uint32_t FirstElement,
                                    ZUT_SCREEN_EXTRA_KEY* ExtraKey, uint32_t Rows, uint8_t ReadOnly,
                                    const char* Title, const uint32_t* Flags, uint8_t* Modified);
KEL_STATUS ZutShowWordBufferWithKey(void* Buffer, uint32_t ElementCount, uint32_t FirstElement,
                                    ZUT_SCREEN_EXTRA_KEY* ExtraKey, uint32_t Rows, uint8_t ReadOnly,
                                    const char* Title, const uint32_t* Flags, uint8_t* Modified);
KEL_STATUS ZutShowDwordBufferWithKey(void* Buffer, uint32_t ElementCount, uint32_t FirstElement,
                                     ZUT_SCREEN_EXTRA_KEY* ExtraKey, uint32_t Rows, uint8_t ReadOnly,
                                     const char* Title, const uint32_t* Flags, uint8_t* Modified);
KEL_STATUS ZutShowQwordBufferWithKey(void* Buffer, uint32_t ElementCount, uint32_t FirstElement,
                                     ZUT_SCREEN_EXTRA_KEY* ExtraKey, uint32_t Rows, uint8_t ReadOnly,
                                     const char* Title, const uint32_t* Flags, uint8_t* Modified);
KEL_STATUS ZutShowByteBufferAt(void* Buffer, uint32_t ElementCount, uint32_t AddressBase, uint32_t FirstElement,
                               uint32_t Rows, uint8_t ReadOnly, const char* Title, const uint32_t* Flags,
                               uint8_t* Modified);
void ZutShowPciRawRegisters(KEL_DEVICE_LOCATION Location, uint8_t ReadOnly);
void ZutShowPciExpressRawRegisters(KEL_DEVICE_LOCATION Location, uint8_t ReadOnly);

// ---- debug print options ----
constexpr uint32_t ZUT_DEBUG_OUTPUT_DEBUGGER = 0x2;
constexpr uint32_t ZUT_DEBUG_OUTPUT_FILE = 0x8;
constexpr uint32_t ZUT_DEBUG_OUTPUT_SYSLOG = 0x10;

void ZutShowDebugPrintOptions(const char* LogFileName, uint8_t* FileFlag, const KEL_DEBUG_MASK_NAME* Table,
                              uint32_t Count);
void ZutShowLibraryDebugPrintOptions(const char* LogFileName, uint8_t* FileFlag);
// Test seam: where the screen takes the output capabilities from; null restores the library's.
void _ZutSetDebugOutputCapabilitiesSource(KEL_STATUS (*Source)(uint32_t* Capabilities));
