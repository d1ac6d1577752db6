// The feature tests of the adapters' offloads and filters, each (node, parameters, link
// settings or none, status word): checksum, tag, security, segmentation, time-stamp,
// queue-steering and receive-filter tests; MSI and MSI-X support; the IOV test; and the
// link, wake-up, EEE, flash-security and cable tests.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/keltypes.h"
#include "vemb/src/vembnode.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembtxrx.h"
#include "vemb/src/vembstatus.h"

// Receive-status bits the feature tests read.
constexpr uint32_t VEMB_RX_CHECKSUM_ERRORS = 0x20 | 0x40;
constexpr uint32_t VEMB_RX_LINK_ENCRYPTED = 0x1000;
constexpr uint32_t VEMB_RX_IPSEC = 0x10000;

constexpr uint32_t VEMB_MSI_TEST_MESSAGE = 0xBEEF;
constexpr uint32_t VEMB_RSS_VECTORS = 88;

// ---- checksum offloads ----

KEL_STATUS _VembGenericTestTxChecksumOffload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                             KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);
KEL_STATUS _VembGenericTestRxChecksumOffload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                             KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);
KEL_STATUS _VembGenericTestSctpTxCrcOffload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                            KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);
KEL_STATUS _VembGenericTestSctpRxCrcOffload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                            KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);
KEL_STATUS _VembGenericTestNvgreOffload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                        KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);
KEL_STATUS _VembGenericTestVxlanOffload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                        KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);

// ---- tags, security, segmentation, time stamps ----

KEL_STATUS _VembGenericTestVlan(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);
KEL_STATUS _VembGenericTestBcnTx(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                 KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);
KEL_STATUS _VembGenericTestMacsecOffload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                         KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);
KEL_STATUS _VembGenericTestIpsecOffload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                        KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);
KEL_STATUS _VembGenericTestIpsecTsoOffload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                           KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);
KEL_STATUS _VembGenericTestRscOffload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                      KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);
KEL_STATUS _VembGenericTestTimeSync(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                    KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);
// Fills the association table for the IPsec tests in the family's layout: entry i gets a
// key and salt of its own, its address and SPI, and the mode (i mod 3, or 0 for TSO).
void _VembFillIpsecTestTable(KEL_ADAPTER_HANDLE Handle, KEL_IPSEC_SA* Table, uint32_t Count, bool Segmentation);

// ---- queue steering and receive filters ----

KEL_STATUS _VembGenericTestCovlu(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                 KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);
KEL_STATUS _VembGenericTestDceArbiter(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                      KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);
KEL_STATUS _VembGenericTestRssOffload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                      KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);
KEL_STATUS _VembGenericTestFiveTupleFilter(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                           KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);
KEL_STATUS _VembGenericTestCorvantaFilter(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                          KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);
KEL_STATUS _VembGenericTestFcoeTxRxFeatures(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                            KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);
KEL_STATUS _VembGenericTestRxFilters(VEMB_ADAPTER_NODE* Node, uint32_t* Status);
KEL_STATUS _VembGenericTestNvgreFiltering(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                          KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);
KEL_STATUS _VembGenericTestVxlanFiltering(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                          KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);
KEL_STATUS _VembSetupCorvantaTestFilters(VEMB_ADAPTER_NODE* Node, KEL_FLOW_FILTER_CONFIGURATION* Configuration);
// The RSS test's vectors: addresses, ports, Toeplitz hash and RSS type of each flow.
const VEMB_RSS_TUPLE* _VembRssTestVectors();
// The Toeplitz hash of Length bytes with the default key.
uint32_t _VembToeplitzHash(const uint8_t* Input, uint32_t Length);

// ---- MSI and MSI-X ----

KEL_STATUS _VembSwitchMsiMode(VEMB_ADAPTER_NODE* Node, uint8_t ToMsi, uint8_t Change, uint32_t* SavedMsi,
                              uint32_t* SavedMsix);
// Causes is 32 bytes, one per cause bit; a non-zero byte tests that bit.
KEL_STATUS _VembGenericTestMsiInterrupt(VEMB_ADAPTER_NODE* Node, uint32_t IcrRegister, uint32_t IcsRegister,
                                        uint32_t ImcRegister, uint32_t ImsRegister, const uint8_t* Causes);
// Save (four dwords per vector) holds the table while it is redirected.
void _VembSetupMsixTable(VEMB_ADAPTER_NODE* Node, uint32_t* Save, uint8_t Redirect);

// ---- IOV ----

KEL_STATUS _VembGenericTestIov(VEMB_ADAPTER_NODE* Node, uint32_t* Status);
KEL_STATUS _VembTestIovMailbox(VEMB_ADAPTER_NODE* PfNode, VEMB_ADAPTER_NODE* VfNode, uint32_t* Status);
KEL_STATUS _VembTestIovTwoVfTxRx(VEMB_ADAPTER_NODE* First, VEMB_ADAPTER_NODE* Second);

// ---- link, power, flash security, cable ----

// Milliseconds to a stable link, -1 on failure. The third argument is the caller's and
// is not read: the link is polled with its default time-out.
int32_t _VembGenericTestTimeToLink(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t Argument);
KEL_STATUS VembTestWakeUpFilters(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                 KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);
KEL_STATUS VembGenericTestEee(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);
KEL_STATUS VembGenericTestFlashSecurity(VEMB_ADAPTER_NODE* Node);
// Distances: pair A in word 3 down to pair D in word 0, in meters. 1 when the measurement
// completed, 0 after 200 polls of 100 ms.
uint32_t _VembRunPhyTdr(VEMB_ADAPTER_NODE* Node, uint32_t* Distances, uint8_t* GoodCable);
// The findings of a completed measurement that did not find the cable good, from the pair
// status register 0xC800 (pair A in bits 0-3) and the distances as _VembRunPhyTdr gives
// them, into a record the caller zeroed with its fault limit in FaultDistance and a
// quality of 0. Opens and shorts are counted, the nearest one within the limit is the
// fault; none at all gives quality 9. A pair the test could not judge is recorded, and
// ends the check as a fault of type 3 unless a fault came before it: false then.
bool _VembRecordPhyTdrPairs(uint16_t PairStatus, const uint32_t* Distances, int32_t* Quality,
                            VEMB_CABLE_QUALITY* Record);
