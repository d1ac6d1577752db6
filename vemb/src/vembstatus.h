// The statuses of the adapter list, its diagnostic engines and the families' tests, one name per
// code, by code; the texts are the status registry's (kel/src/strings.cpp). Also the
// library's debug-print categories.
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"

// Debug-print categories of this library.
constexpr uint32_t VEMB_DEBUG_NODE = 0x200;
constexpr uint32_t VEMB_DEBUG_TEST_PROGRESS = 0x100000;
constexpr uint32_t VEMB_DEBUG_LIST = 0x800000;

constexpr KEL_STATUS VEMB_STATUS_STRING_NOT_FOUND = 0x486B6002;  // "String was not found in string table"
// A test the caller stopped ends with this, even after it passed.
constexpr KEL_STATUS VEMB_STATUS_OPERATOR_TERMINATION = 0x486B6004;  // "Operator termination"
constexpr KEL_STATUS VEMB_STATUS_RESPONDER_NOT_FOUND = 0x486B7001;  // "Responder was not found"
constexpr KEL_STATUS VEMB_STATUS_CABLE_NOT_FOUND = 0x486B7003;  // "Cable was not found"
constexpr KEL_STATUS VEMB_STATUS_RESPONDER_FOUND = 0x486B7018;  // "Responder was found"
constexpr KEL_STATUS VEMB_STATUS_EEPROM_UNCONFIGURED = 0x486B7019;  // "EEPROM is unconfigured"
constexpr KEL_STATUS VEMB_STATUS_PACKET_FAILED_VALIDATION = 0x486B701A;  // "Packet failed validation"
constexpr KEL_STATUS VEMB_STATUS_VLAN_VALIDATION_FAILED = 0x486B7020;  // "Packet failed validation with VLAN tag"
constexpr KEL_STATUS VEMB_STATUS_TOO_MANY_MISSING = 0x886B700B;  // "Too many missing packets"
// A KelInitializeAdapter status passed on unchanged, like
// KEL_STATUS_PCI_RESOURCES_EXCLUSIVE.
// "Admin Queue API version is not supported by this software"
constexpr KEL_STATUS VEMB_STATUS_ADMIN_QUEUE_API_UNSUPPORTED = 0xC86A0A05;
constexpr KEL_STATUS VEMB_STATUS_INVALID_MAC_REGISTER = 0xC86A2006;  // "Invalid MAC register"
constexpr KEL_STATUS VEMB_STATUS_ADAPTER_HAS_NO_LINK = 0xC86A2008;  // "Adapter has no link"
constexpr KEL_STATUS VEMB_STATUS_FUNCTION_TABLE_INIT_FAILURE = 0xC86B6006;  // "Function table init failure"
constexpr KEL_STATUS VEMB_STATUS_CANNOT_INITIALIZE_ADAPTER = 0xC86B6009;  // "KEL could not initialize adapter"
constexpr KEL_STATUS VEMB_STATUS_CALLBACK_NOT_REGISTERED = 0xC86B600B;  // "Callback could not be registered"
constexpr KEL_STATUS VEMB_STATUS_ADAPTER_NOT_READY = 0xC86B600C;  // "Adapter not ready"
constexpr KEL_STATUS VEMB_STATUS_MULTI_ADAPTER_LIST_FULL = 0xC86B600D;  // "Multi adapter tx/rx list is full"
constexpr KEL_STATUS VEMB_STATUS_MULTI_ADAPTER_LIST_EMPTY = 0xC86B600E;  // "Multi adapter tx/rx list is empty"
constexpr KEL_STATUS VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED = 0xC86B6010;  // "Cable diagnostic falure"
// "PHY configuration failed: link is still up"
constexpr KEL_STATUS VEMB_STATUS_PHY_CONFIGURATION_FAILED = 0xC86B6012;
constexpr KEL_STATUS VEMB_STATUS_HEADER_TYPE_INVALID = 0xC86B6013;  // "Header Type Invalid"
constexpr KEL_STATUS VEMB_STATUS_TRANSMIT_FAILURE = 0xC86B7004;  // "Transmit failure"
constexpr KEL_STATUS VEMB_STATUS_PACKET_NOT_SENT = 0xC86B700C;  // "Packet was not sent"
constexpr KEL_STATUS VEMB_STATUS_PACKET_TYPE_INVALID = 0xC86B700D;  // "Packet type is invalid"
// "Initialization of transmit and receive units failed"
constexpr KEL_STATUS VEMB_STATUS_UNITS_INIT_FAILED = 0xC86B7010;
constexpr KEL_STATUS VEMB_STATUS_NO_TRANSMIT_RESOURCE = 0xC86B7012;  // "No transmit resource available"
constexpr KEL_STATUS VEMB_STATUS_TRANSMITTER_NOT_READY = 0xC86B7013;  // "Transmitter is not ready"
constexpr KEL_STATUS VEMB_STATUS_PACKET_NOT_RECEIVED = 0xC86B7014;  // "Expected packet was not received"
constexpr KEL_STATUS VEMB_STATUS_LOOPBACK_FAILED = 0xC86B7015;  // "Loopback failed"
constexpr KEL_STATUS VEMB_STATUS_EXTERNAL_LOOPBACK_FAILED = 0xC86B7017;  // "External loopback failed"
constexpr KEL_STATUS VEMB_STATUS_LOOPBACK_MODE_SETUP = 0xC86B701B;  // "Error setting up loopback mode"
constexpr KEL_STATUS VEMB_STATUS_LOOPBACK_NOTHING_SENT = 0xC86B701C;  // "LB: No packets were transferred."
constexpr KEL_STATUS VEMB_STATUS_CIRCUIT_BREAKER_FAILED = 0xC86B701D;  // "Circuit Breaker Test Failed."
constexpr KEL_STATUS VEMB_STATUS_VELD_FLASH_CONFIGURATION = 0xC86B701E;  // "VELD Flash Configuration Error."
// "No compatible link partner or link speed was found."
constexpr KEL_STATUS VEMB_STATUS_NO_COMMON_SPEED = 0xC86B701F;
constexpr KEL_STATUS VEMB_STATUS_TEST_MODE_NOT_SUPPORTED = 0xC86B7021;  // "Test mode not supported by this adapter"
constexpr KEL_STATUS VEMB_STATUS_TOO_MANY_RECEIVED = 0xC86B7022;  // "Received an unexpected packet"
constexpr KEL_STATUS VEMB_STATUS_NO_RSC_PACKETS = 0xC86B7023;  // "Expected RSC packets but none received"
constexpr KEL_STATUS VEMB_STATUS_HW_CONFIGURATION = 0xC86B7024;  // "Hw configuration failure"
constexpr KEL_STATUS VEMB_STATUS_REGISTER_TEST_FAILED = 0xC86B8001;  // "Register test failed"
constexpr KEL_STATUS VEMB_STATUS_INTERRUPT_TEST_FAILED = 0xC86B8002;  // "Interrupt test failed"
constexpr KEL_STATUS VEMB_STATUS_MAC_LOOPBACK_FAILED = 0xC86B8003;  // "MAC Loopback test failed"
constexpr KEL_STATUS VEMB_STATUS_EEPROM_TEST_FAILED = 0xC86B8006;  // "EEPROM test failed"
constexpr KEL_STATUS VEMB_STATUS_LINK_TEST_FAILED = 0xC86B8007;  // "Link test failed"
constexpr KEL_STATUS VEMB_STATUS_SENDER_TEST_FAILED = 0xC86B8008;  // "Sender test failed"
constexpr KEL_STATUS VEMB_STATUS_FIFO_TEST_FAILED = 0xC86B8009;  // "FIFO test failed"
constexpr KEL_STATUS VEMB_STATUS_OZV_SELF_DIAGNOSTIC_FAILED = 0xC86B800E;  // "OZV self-diagnostic failed"
constexpr KEL_STATUS VEMB_STATUS_OZV_NOT_ON_ADAPTER = 0xC86B800F;  // "OZV cannot run on this adapter"
constexpr KEL_STATUS VEMB_STATUS_OZV_BIST_FAILED = 0xC86B8010;  // "OZV internal BIST failed"
constexpr KEL_STATUS VEMB_STATUS_PHY_REGISTER_TEST_FAILED = 0xC86B8011;  // "PHY register test failed"
constexpr KEL_STATUS VEMB_STATUS_PHY_WRITE_FAILED = 0xC86B8013;  // "PHY write failed"
constexpr KEL_STATUS VEMB_STATUS_NOT_SUPPORTED = 0xC86B8014;  // "This test or feature is not supported"
constexpr KEL_STATUS VEMB_STATUS_FLASH_TEST_FAILED = 0xC86B8015;  // "The flash test failed"
constexpr KEL_STATUS VEMB_STATUS_SCRIPT_SYNTAX_ERROR = 0xC86B8016;  // "The script had a syntax error."
constexpr KEL_STATUS VEMB_STATUS_TIMESYNC_TEST_FAILED = 0xC86B8017;  // "The TimeSync test failed"
constexpr KEL_STATUS VEMB_STATUS_FAN_FAILED = 0xC86B8018;  // "The onboard fan has failed"
// "The adapter is overheated. Restart the computer or replace the network adapter if the problem persists."
constexpr KEL_STATUS VEMB_STATUS_OVERHEATED = 0xC86B8019;
// "Adapter did not properly detect Wake Up packet via WUS filter."
constexpr KEL_STATUS VEMB_STATUS_WAKE_UP_NOT_DETECTED = 0xC86B8020;
// "Adapter is reporting incorrect failure, or not reporting expected failures."
constexpr KEL_STATUS VEMB_STATUS_TEMPERATURE_ALARM_FAILED = 0xC86B8021;
// "The expected Low Power Idle state was not achived."
constexpr KEL_STATUS VEMB_STATUS_NO_LOW_POWER_IDLE = 0xC86B8022;
constexpr KEL_STATUS VEMB_STATUS_SHADOW_RAM_TEST_FAILED = 0xC86B8023;  // "Shadow RAM test failed"
constexpr KEL_STATUS VEMB_STATUS_FLASH_SECURITY_FAILED = 0xC86B8029;  // "Flash security test failed"
constexpr KEL_STATUS VEMB_STATUS_IOV_TEST_FAILED = 0xC86B8031;  // "IOV test failed"
constexpr KEL_STATUS VEMB_STATUS_AUTOLOAD_TEST_FAILED = 0xC86B8032;  // "NVM Auto-load test failed"
