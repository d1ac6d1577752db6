// Module 0's ten entry points, through which the module registry asks about and starts
// the devices of the `gemrix` family, and the module functions behind them.
#pragma once

#include <cstdint>

#include "kel/src/hwbus_i.h"
#include "kel/src/keltypes.h"

bool KelModule0IsSupportedDevice(const KEL_DEVICE_LOCATION* Location);
bool KelModule0IsSupportedDeviceFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo);
// *MacType is 0 first; the status is that of the configuration read.
KEL_STATUS KelModule0GetMacTypeFromPci(const KEL_DEVICE_LOCATION* Location, uint64_t* MacType);
KEL_STATUS KelModule0InitializeAdapter(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, KEL_ADAPTER_HANDLE* Handle,
                                      uint32_t InitFlags);
KEL_STATUS KelModule0GetDeviceBrandingString(const KEL_DEVICE_LOCATION* Location, char* Text, uint32_t* Length);
KEL_STATUS KelModule0GetDeviceBrandingStringFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo, char* Text,
                                                          uint32_t* Length);
bool KelModule0IsActive();
uint32_t KelModule0GetValidityCode();
KEL_STATUS KelModule0GetDeviceInformation(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device);
bool KelModule0IsDeviceInSecondaryList(const KEL_DEVICE_LOCATION* Location);

struct gemra_hw;

// Module MAC codes: plain numbers (no module number in the upper half), compared by
// range throughout the module; 65 and 68 are virtual functions.
constexpr uint8_t KEL_GEMRIX_MAC_BOGUN = 1;
constexpr uint8_t KEL_GEMRIX_MAC_BOHAK = 3;
constexpr uint8_t KEL_GEMRIX_MAC_BOJIL = 6;
constexpr uint8_t KEL_GEMRIX_MAC_BODRA = 7;
constexpr uint8_t KEL_GEMRIX_MAC_BOKEM = 8;
constexpr uint8_t KEL_GEMRIX_MAC_BOFEL = 11;
constexpr uint8_t KEL_GEMRIX_MAC_BOMOV = 13;
constexpr uint8_t KEL_GEMRIX_MAC_DAPRO = 20;
constexpr uint8_t KEL_GEMRIX_MAC_DARVI = 30;
constexpr uint8_t KEL_GEMRIX_MAC_DASOL = 31;
constexpr uint8_t KEL_GEMRIX_MAC_HEMDOZESMER = 40;
constexpr uint8_t KEL_GEMRIX_MAC_VELDA = 50;
constexpr uint8_t KEL_GEMRIX_MAC_VELDA_B = 51;
constexpr uint8_t KEL_GEMRIX_MAC_VELDA_C = 52;
constexpr uint8_t KEL_GEMRIX_MAC_TRUB = 53;
constexpr uint8_t KEL_GEMRIX_MAC_TRUBO = 54;
constexpr uint8_t KEL_GEMRIX_MAC_TRUB_SKEL = 55;
constexpr uint8_t KEL_GEMRIX_MAC_TRUB_DREL = 57;
constexpr uint8_t KEL_GEMRIX_MAC_TRUB_G5 = 58;
constexpr uint8_t KEL_GEMRIX_MAC_TRUB_G6 = 59;
constexpr uint8_t KEL_GEMRIX_MAC_TRUB_G7 = 60;
constexpr uint8_t KEL_GEMRIX_MAC_TRUB_G8 = 61;
constexpr uint8_t KEL_GEMRIX_MAC_TRUB_G9 = 62;
constexpr uint8_t KEL_GEMRIX_MAC_FEMAR = 63;
constexpr uint8_t KEL_GEMRIX_MAC_FESPO = 64;
constexpr uint8_t KEL_GEMRIX_MAC_FESPO_VF = 65;
constexpr uint8_t KEL_GEMRIX_MAC_FETRU = 66;
constexpr uint8_t KEL_GEMRIX_MAC_KAVRO = 67;
constexpr uint8_t KEL_GEMRIX_MAC_KAVRO_VF = 68;
constexpr uint8_t KEL_GEMRIX_MAC_KAVSI = 69;
constexpr uint8_t KEL_GEMRIX_MAC_JARKO = 70;
constexpr uint8_t KEL_GEMRIX_MAC_JARLI = 71;
constexpr uint8_t KEL_GEMRIX_MAC_JESKO = 72;

// The module's device test on a configuration header: vendor 0x8086 and a MAC code.
bool _KelGemrixIsSupportedDevice(const KEL_PCI_DEVICE* PciDevice);
// The module MAC code of a configuration header (0: not the module's). With a hardware
// record, that record receives the PCI identity and the MAC type; else a scratch one does.
uint64_t _KelGemrixGetMacIdFromPci(const KEL_PCI_DEVICE* PciDevice, gemra_hw* Hardware = nullptr);
bool _KelGemrixIsVirtualFunctionDeviceId(uint16_t DeviceId);
// A virtual-function location: marked, and its virtual flag set.
bool _KelGemrixIsVirtualFunctionLocation(const KEL_DEVICE_LOCATION* Location);

// Adapter initialisation of a physical and of a virtual function.
KEL_STATUS _KelGemrixInitializeAdapter(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, KEL_ADAPTER_HANDLE* Handle,
                                       uint32_t InitFlags);
KEL_STATUS _KelGemrixVirtInitializeAdapter(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device,
                                           KEL_ADAPTER_HANDLE* Handle, uint32_t InitFlags);
// The device record of a virtual-function location, built from its parent.
KEL_STATUS _KelGemrixVirtGetParentDeviceInfo(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device);
