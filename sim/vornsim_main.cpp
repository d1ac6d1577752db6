// vornsim: creates, shows and changes simulated ESXi hosts for vorn.
//
// Every error is one line on standard error and exit code 2; a failed command leaves
// the host directory as it was (files are replaced whole through renames).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/device_store.h"
#include "sim/sim_host.h"
#include "sim/sim_presets.h"
#include "sim/core/cable.h"
#include "sim/core/wire.h"
#include "sim/gemra/gemra_media.h"
#include "sim/qorv/qorv_cable.h"
#include "sim/qorv/qorv_device.h"
#include "sim/qorv/qorv_interrupts.h"
#include "sim/qorv/qorv_lan.h"
#include "sim/qorv/qorv_link.h"
#include "sim/qorv/qorv_offload.h"
#include "sim/qorv/qorv_switch.h"
#include "sim/qorv/qorv_timesync.h"
#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_lpc_bridge.h"
#include "sim/gemra/gemra_phy_test_modes.h"
#include "sim/qorv/qorv_serial_test.h"
#include "sim/phy/mdio_phy.h"
#include "sim/phy/sfp_module.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_test_modes.h"
#include "sim/tolva/tolva_pesvo_device.h"
#include "sim/qorv/qorv_nvm.h"
#include "sim/qorv/qorv_nvm_bank.h"
#include "sim/sim_json_fields.h"
#include "sim/sim_session.h"
#include "sim/uvo/uvo_lan_engine.h"
#include "sim/uvo/uvo_ptp_fw.h"
#include "sim/uvo/uvo_device.h"
#include "sim/uvo/uvo_firmware.h"
#include "sim/uvo/uvo_flash.h"
#include "sim/uvo/uvo_nvm_fw.h"
#include "sim/uvo/uvo_nvm_knobs.h"
#include "sim/uvo/uvo_phy.h"
#include "sim/uvo/uvo_package_fw.h"
#include "sim/uvo/uvo_pipeline.h"

namespace {

using namespace sim;

// Verb handlers return one of these two codes and main passes the value on to the shell. Error
// itself returns ExitError, so a handler can report a failure and leave with a single return
// statement.
constexpr int ExitSuccess = 0;
constexpr int ExitError = 2;

// The text ends with the heading for the keys of set because PrintHelp prints the key table
// straight after it. Anything added below that heading here would appear between the heading and
// the keys.
constexpr const char* HelpText =
    "Usage: vornsim VERB [ARGUMENTS]\n"
    "Creates, shows and changes simulated ESXi hosts. vorn uses the host that\n"
    "VORN_SIM_HOST names, else ${XDG_STATE_HOME:-$HOME/.local/state}/vorn/sim-host\n"
    "(made from the demo preset on first use).\n"
    "\n"
    "Verbs:\n"
    "  create DIR [--preset NAME]  make a new host in DIR (missing or empty) from a preset (default demo)\n"
    "  presets                     list the presets\n"
    "  show DIR                    drivers and versions, devices with their locations and IDs, faults\n"
    "  set DIR KEY=VALUE...        change the host; all keys are checked before anything is written\n"
    "  reboot DIR                  reboot the host: the Jx module is unloaded, interfaces come up\n"
    "  counters DIR [--reset]      what the tool sent to the host (management calls, registers)\n"
    "  image DIR ADDR OUT [--firmware X.Y.Z] [--srev N] [--device-id ID] [--unsigned-netlist]\n"
    "                              write a combined module-7 image for the adapter at ADDR to OUT\n"
    "  --help                      this text\n"
    "\n"
    "Keys of set:\n";

// One help row: the key as typed with its value form, and what it does. The rows are documentation
// only. ApplySetting and its helpers decide which keys exist, so a new key needs a row here and a
// branch there, and a row alone changes nothing that set accepts.
struct SetKey {
    const char* Key;  // NAME stands for a driver name, ADDR for a function's location
    const char* Help;
};
// The rows print in this order. The module-7 pipeline and NVM knobs that SimUvoNvmKnobHelp lists
// are not repeated here, since PrintHelp prints those after this table. Ranges quoted in the texts
// are copies of limits checked in the Apply functions and have to be kept in step by hand.
constexpr SetKey SetKeys[] = {
    {"os.name=TEXT", "system name the host reports (default VMkernel)"},
    {"os.uid=N", "user ID the tool runs as (0: root)"},
    {"os.shell=sh|-tcsh", "what \"echo $0\" prints"},
    {"clock=real|virtual", "virtual: busy waits advance a virtual clock at once"},
    {"clock.lockstep=0|1", "1: the virtual clock, shared by the host's processes: one runs at a time"},
    {"esxcli.present=0|1", "0: esxcli is missing (its commands answer 127)"},
    {"jx.installed=0|1", "0: the Jx diagnostic module file is missing"},
    {"jx.loaded=0|1", "whether the Jx module is loaded"},
    {"jx.version=TEXT", "version the Jx driver reports"},
    {"jx.reference_counter=N", "other users of the loaded Jx module"},
    {"jx.module_uid=N", "owner the Jx module file shows"},
    {"jx.module_mode=OCTAL", "mode the Jx module file shows (e.g. 0644, 0666)"},
    {"driver.NAME.version=TEXT", "version of a driver (an old one, or up to 400 characters)"},
    {"driver.NAME.installed=0|1", "0: the driver's VIB and module are not on the host"},
    {"driver.NAME.present=0|1", "0: the driver is not loaded (its interface does not open)"},
    {"driver.NAME.version_overlong=0|1", "1: the driver fills its version field without a terminator"},
    {"device.ADDR.proc_bus_pci=0|1|auto", "list the function in /proc/bus/pci (auto: when no native driver owns it)"},
    {"device.ADDR.driver=NAME|none", "driver that owns the function"},
    {"device.ADDR.link=up|down", "link state of the function's interface"},
    {"device.ADDR.revision=N", "PCI revision ID of the function (0 to 255)"},
    {"device.ADDR.subsystem=VENDOR:ID", "PCI subsystem vendor and subsystem ID of the function"},
    {"firmware.rsdp_revision=0|2", "ACPI root pointer revision (2: an XSDT beside the RSDT)"},
    {"firmware.mcfg=0|1", "0: no MCFG table (no PCI Express configuration window)"},
    {"firmware.mcfg_base=ADDRESS", "MCFG configuration-window base, a 1 MB multiple (default 0xe0000000)"},
    {"firmware.mcfg_segment=N", "PCI segment of the MCFG allocation"},
    {"firmware.mcfg_buses=FIRST-LAST", "bus range of the MCFG allocation (default 0-255)"},
    {"firmware.smbios=0|1", "0: no SMBIOS entry point"},
    {"firmware.asf=0|1", "1: an ASF! table in the RSDT"},
    {"firmware.pir=0|1", "1: a $PIR IRQ routing table"},
    {"firmware.ibft_nic0=ADDR|none", "an iBFT naming this function as the iSCSI boot NIC"},
    {"firmware.ibft_nic1=ADDR|none", "the iBFT's second NIC"},
    {"fault.broken_checksum=TABLE|none", "spoil one table's checksum: rsdp, xsdt, rsdt, mcfg, asf, smbios, pir, ibft"},
    {"fault.busy=N", "the next N NVM requests answer busy (-16)"},
    {"fault.busy_again=N", "the next N NVM requests answer try-again (-11)"},
    {"fault.reconfiguring=N", "the next N NVM requests answer post-reset reconfiguration (4096)"},
    {"fault.invoke_failures=N", "the next N management calls fail in the management library"},
    {"uvo.ADDR.update_pending_nvm=0|1", "module-7 firmware reports an NVM update pending (also _orom, _netlist)"},
    {"uvo.ADDR.recovery_mode=0|1", "module-7 firmware is in recovery mode (after the next reboot)"},
    {"uvo.ADDR.media=da|fiber|copper|backplane", "what the module-7 adapter's cages hold: the PHY types its ports report"},
    {"uvo.ADDR.cable=ADDR|none", "wire.ADDR.cable between two module-7 ports"},
    {"uvo.ADDR.api_version=M.N.P", "module-7 firmware API version (below 1.7.7: 6-byte port-option records)"},
    {"uvo.ADDR.inconsistent_options=0|1", "option 0 reports another PMD count than its lanes"},
    {"uvo.ADDR.invalid_active_option=0|1", "the active port option is reported invalid"},
    {"uvo.ADDR.tx_balancing_capable=0|1", "0: the device lacks the tx_balancing capability (133)"},
    {"uvo.ADDR.nvm_write_failures=N", "the next N NVM writes of the module-7 firmware fail (retval 5)"},
    {"uvo.ADDR.power_loss_after=N|off", "power is lost after N more flash writes (until vornsim reboot)"},
    {"uvo.ADDR.firmware_reply_us=N", "module-7 firmware answers N us (0 to 1000000) after the doorbell"},
    {"uvo.ADDR.rx_never_enables=0|1", "1: the function's receive queues never show an enable request as done"},
    {"uvo.ADDR.vlan_tags_always_taken=0|1", "1: the function's VSIs take tagged frames even once VLAN filtering is "
                                            "switched off"},
    {"uvo.ADDR.counters_near_wrap=0|1", "1: the function's port counters power up 16 below their 40-bit wrap"},
    {"uvo.ADDR.strict_modules=0|1", "1: the PHY abilities enforce qualified modules (strict mode, not lenient)"},
    {"uvo.ADDR.gnss_short_rf=0|1", "1: the GNSS receiver's RF information claims one block more than it carries"},
    {"uvo.ADDR.dpll_unlocked=0|1", "1: the clock unit's DPLLs report themselves not locked"},
    {"uvo.ADDR.module_identifier=N", "byte 0 of the cages' module EEPROM (default 0x0D; 0x11 cannot run 10 Gb/s)"},
    {"uvo.ADDR.wrong_register=OFFSET", "the register at OFFSET reads with every bit inverted (0: none)"},
    {"uvo.ADDR.no_module=0|1", "1: the port's cage is empty: its link reports no media and stays down"},
    {"uvo.ADDR.cause_bits_lost=MASK", "cause bits the software interrupt never latches (0x80000000: not fired)"},
    {"uvo.ADDR.cause_held=0|1", "1: a read leaves the interrupt cause register as it was (not cleared)"},
    {"uvo.ADDR.completion_type=N", "completion type 0-7 the completion queue reports for a sent frame (default 1)"},
    {"uvo.ADDR.external_phy=none|0x31|0x32", "external PHY on the board: 0x31 with a 128 KB EEPROM, 0x32 with SPI flash"},
    {"uvo.ADDR.phy_stuck=0|1", "1: the external PHY never finishes (0x32 flash commands, 0x31 SBus receivers)"},
    {"uvo.ADDR.refuse=OPCODE:N[:RC]|off", "the next N commands of OPCODE are refused with retval RC (default 14)"},
    {"uvo.ADDR.short_done=OPCODE:N|off", "the next N item commands of OPCODE answer one item fewer done, doing none"},
    {"uvo.ADDR.hostile=NAME|none", "a hostile answer: switch_elements_overflow, service_port_25, "
                                   "service_port_no_switch, layers_0, layers_10, branch_10, branches_9, "
                                   "package_list_8"},
    {"uvo.ADDR.sched_layers=9|5", "transmit scheduler layers the firmware runs (after the next PF reset)"},
    {"uvo.ADDR.dcbx=ieee|cee", "DCBX mode of the LLDP agent (IEEE answers the CEE summary with retval 2)"},
    {"uvo.ADDR.nvm_package=A.B.C.D", "version of the default package kept in NVM (decides which packages fit)"},
    {"uvo.ADDR.dvm=on|off", "off: the firmware never runs double VLAN mode, whatever the package allows"},
    {"fault.uvo_busy=N", "the next N module-7 admin commands answer firmware busy (retval 12)"},
    {"fault.uvo_two_phase=N", "the next N module-7 mailbox commands reply in two phases (HICR bits 1+2, then 3)"},
    {"fault.uvo_timeout=N", "the next N module-7 mailbox commands never complete (HICR bit 1 stays set)"},
    {"fault.uvo_owner_fresh=N", "the next N module-7 devices opened find a foreign mailbox owner, fresh stamp"},
    {"fault.uvo_owner_stale=N", "the next N module-7 devices opened find a foreign mailbox owner, stale stamp"},
    {"fault.pesvo_busy=N", "the next N newest module-3 admin commands answer firmware busy (retval 12)"},
    {"fault.pesvo_nvm_read_busy=N", "the next N newest module-3 NVM reads (0x0701) alone answer firmware busy"},
    {"fault.pesvo_deferred=N", "the next N newest module-3 admin commands are answered in two phases"},
    {"fault.pesvo_owner_fresh=N", "the next N newest module-3 devices opened find a foreign Tools owner, fresh stamp"},
    {"fault.pesvo_owner_stale=N", "the next N newest module-3 devices opened find a foreign Tools owner, stale stamp"},
    {"fault.pesvo_events=N", "the newest module-3 firmware holds N link-status events for its get-event command"},
    {"fault.pesvo_caps_overcount=N", "the next N capability lists name far more records than their buffer holds"},
    {"fault.pesvo_nvm_held=N", "the next N NVM resource requests find another owner with 20 ms left"},
    {"fault.penkoem_token_busy=N", "the next N PHY-token requests of a PenkoEM_a port find the token held"},
    {"fault.tolva_eewr_stalls=N", "the next N module-3 EEWR writes run 750 ms, past the driver's wait for them"},
    {"fault.wire_drop_frames=N", "the next N frames any port sends out (not looped inside it) are lost on the wire"},
    {"fault.wire_bad_crc_frames=N", "the next N frames that reach a port, of any family, arrive with a bad CRC"},
    {"qorv.ADDR.flash_size=2M|4M|8M", "module-5 flash size (the adapter's NVM is made again, its contents lost)"},
    {"qorv.ADDR.fw_version=M.N", "module-5 firmware version"},
    {"qorv.ADDR.api_version=M.N", "module-5 firmware API version"},
    {"qorv.ADDR.ports=1-4", "module-5 enabled ports (registers 0xB8120 + 4 x port, bit 0 clear)"},
    {"qorv.ADDR.flash_exposed=0|1", "1: the module-5 flash is decoded in BAR 0 (register 0xBE484 bit 3)"},
    {"qorv.ADDR.mdio_mode=N", "module-5 MDIO capability's port mode (0 to 255; 2: I2C)"},
    {"qorv.ADDR.npar=0|1", "1: the module-5 capability lists report the port partitioned (NPAR)"},
    {"qorv.ADDR.flex10=0|1", "1: the module-5 capability lists report Flex10 mode"},
    {"qorv.ADDR.flex10_device_only=0|1", "1: the module-5 device capability list alone reports Flex10 mode"},
    {"qorv.ADDR.blank_nvm=0|1", "1: the module-5 flash reads blank (flash status bit 6 clear)"},
    {"qorv.ADDR.debug_firmware=0|1", "1: module-5 debug firmware (register 0x78E8C bit 0)"},
    {"qorv.ADDR.transition_firmware=0|1", "1: module-5 transition firmware runs (it answers the NVM progress command)"},
    {"qorv.ADDR.rearrange_stuck=0|1", "1: a module-5 NVM rearrangement never finishes"},
    {"qorv.ADDR.no_backpressure=0|1", "1: a 256-frame burst raises no module-5 back-pressure signal (0x88180)"},
    {"qorv.ADDR.backpressure_stuck=0|1", "1: the module-5 back-pressure status (0x8817C) stays raised after a burst"},
    {"qorv.ADDR.msix_vectors=N", "the module-5 MSI-X capability's table size (1 to 2048, default 64)"},
    {"qorv.ADDR.phy_alarm_broken=0|1", "1: the module-5 external PHY's temperature alarm (31.0xF705 bit 6) never sets"},
    {"qorv.ADDR.phy_debug_refused=0|1", "1: the module-5 firmware refuses the PHY-debug command (no PHY interface)"},
    {"qorv.ADDR.power_loss_after=N|off", "module-5 power is lost after N more flash writes (until vornsim reboot)"},
    {"qorv.ADDR.nvm_write_failures=N", "the next N module-5 module writes (not the Shadow RAM's) fail"},
    {"qorv.ADDR.flat_nvm=0|1", "1: the module-5 NVM is flat, with its NVM bank module (the NVM is made again)"},
    {"qorv.ADDR.preservation_rules=0|1", "1: the module-5 NVM carries the Preservation Rules module (NVM made again)"},
    {"qorv.ADDR.read_only_words=W[,W...]|none", "Shadow RAM words the module-5 firmware and driver refuse to write"},
    {"qorv.ADDR.security_check_disabled=0|1", "1: the module-5 firmware skips the modules' security-revision check"},
    {"qorv.ADDR.recovery_state=N", "module-5 firmware state byte (register 0x83048 bits 16-23, 0 to 255)"},
    {"qorv.ADDR.nvm_holder_ms=N", "another agent holds the module-5 NVM for N ms from the next command"},
    {"qorv.ADDR.timer_frozen=0|1", "1: the module-5 device timer (0x881BC) stands still"},
    {"qorv.ADDR.shadow_ram_flip=0|1",
     "1: each module-5 Shadow RAM commit moves to the other bank, the flag in flash word 0 alternating"},
    {"qorv.ADDR.autoload_mismatches=N", "the first N registers a module-5 auto-load module loads at a reset differ"},
    {"qorv.ADDR.aq_echo_silent=0|1", "1: the module-5 firmware answers the echo command (0x0803) with no event"},
    {"qorv.ADDR.loopback=N", "the module-5 port's frames: 0 out, 1 MAC, 2 PHY, 3 switch loopback"},
    {"qorv.ADDR.cable=ADDR|none", "wire.ADDR.cable between two module-5 ports; the port's link follows the far end's"},
    {"qorv.ADDR.queue_never_up=Q", "the module-5 queue Q (absolute index) never shows enabled"},
    {"qorv.ADDR.queue_never_down=Q", "the module-5 queue Q stays enabled once up"},
    {"qorv.ADDR.bit_lost_register=R", "writes to the module-5 register R lose bit 31"},
    {"qorv.ADDR.empty_switch=0|1", "1: the module-5 switch configuration lists no element"},
    {"qorv.ADDR.core_reset_stuck=0|1", "1: a module-5 core reset through the firmware never ends (GLNVM_ULD bit 3 clear)"},
    {"qorv.ADDR.dump_stuck=0|1", "1: each module-5 debug-dump step names its own start as the next one"},
    {"qorv.ADDR.link_down=0|1", "1: the module-5 port has no link (media still present)"},
    {"qorv.ADDR.no_media=0|1", "1: no module in the module-5 port: no media, no link"},
    {"qorv.ADDR.mdio_stuck=0|1", "1: the module-5 MDIO controller's busy bit (0x8818C bit 30) never clears"},
    {"qorv.ADDR.phy_type=N", "module-5 link information's PHY type (0 to 255)"},
    {"qorv.ADDR.external_phy=0|0x31|0x32|0x33|0x34",
     "module-5 board's external PHY part (0x33: EEPROM-mailbox PHY on I2C, 0x34: processor-memory PHY)"},
    {"qorv.ADDR.phy_ports=MASK", "module-5 PHY ports whose PHY carries the flash or EEPROM (bit per port)"},
    {"qorv.ADDR.phy_stuck=0|1", "1: the module-5 external PHY's commands never finish"},
    {"qorv.ADDR.sideband_error=0|1", "1: the module-5 sideband engine reports an error (0xBE708 bit 18)"},
    {"qorv.ADDR.i2c_refused=0|1", "1: the module-5 EEPROM-mailbox PHY refuses combined I2C reads"},
    {"qorv.ADDR.i2c_rejected=0|1", "1: the module-5 EEPROM-mailbox PHY rejects combined I2C writes"},
    {"qorv.ADDR.phy_checksum_bad=0|1",
     "1: the module-5 external PHY reports a bad firmware checksum (processor-memory PHY) or microcode CRC (0x31)"},
    {"qorv.ADDR.link_mode=ID", "module-5 current link mode: the feature list's element (the NVM is made again)"},
    {"qorv.ADDR.pe_doorbell=0..3|off",
     "module-5 PE board: register 0xBE484 bits 5:4 read N (1 or 2: PE doorbell enabled; 2 also puts the flash window 8 MB up)"},
    {"qorv.ADDR.pe=0|1", "0: the module-5 protocol engine is disabled (register 0xB81A0 bit 0 reads 0)"},
    {"qorv.ADDR.pe_unmappable=0|1",
     "1: the diagnostic driver refuses to map a module-5 BAR 0 past its 4 MB of registers (the PE doorbell pages)"},
    {"qorv.ADDR.pe_sd_max=N|off", "the module-5 protocol engine's SD budget per function (in place of its MAC type's)"},
    {"qorv.ADDR.pe_qp_max=N|off", "the module-5 protocol engine's most QPs per function (in place of its MAC type's)"},
    {"qorv.ADDR.pe_latency_us=N", "the module-5 protocol engine completes control-QP WQEs N us of host time after the doorbell (0: at once)"},
    {"qorv.ADDR.link_modes=ID:NAME:PFS,...", "module-5 link modes the metadata lists, each with its PF count (the NVM "
                                              "is made again)"},
    {"qorv.ADDR.structure_version=N", "module-5 NVM structure version, Shadow RAM word 0x2B (the NVM is made again)"},
    {"qorv.ADDR.feature_pointer=N", "module-5 feature list pointer, word 0x49 (0x7FFF: none; the NVM is made again)"},
    {"qorv.ADDR.no_link_mode_element=0|1", "1: the module-5 feature list lacks the link-mode element (NVM made again)"},
    {"qorv.ADDR.hostile_metadata=NAME|none", "module-5 metadata as a crafted NVM holds it: option_count (65535 "
                                             "options), name_length (a 41-word name), control_bytes (in the first "
                                             "name); the NVM is made again"},
    {"qorv.ADDR.no_link_mode_super_feature=0|1", "1: the module-5 metadata lacks the link-mode super feature (NVM "
                                                 "made again)"},
    {"tolva.ADDR.registers_all_ones=0|1", "1: every register of the module-3 function reads 0xFFFFFFFF"},
    {"tolva.ADDR.bar_unmappable=0|1", "1: the Jx driver refuses to map the module-3 function's BAR 0"},
    {"tolva.ADDR.checksum_broken=0|1", "1: the module-3 EEPROM's checksum word (0x3F) reads wrong"},
    {"tolva.ADDR.host_interface_stuck=0|1", "1: the module-3 firmware never takes a host-interface command"},
    {"tolva.ADDR.eeprom_write_protected=0|1", "1: the module-3 adapter's EEPROM takes no write"},
    {"tolva.ADDR.module=KIND|absent", "the module in the module-3 port's cage (kinds: sr_sx, lr, er, da_passive, "
                                      "da_active, 1g_t, 1g_sx, unsupported, not_sfp, qsfp_sr, qsfp_lr, qsfp_da, "
                                      "qsfp_active_old)"},
    {"tolva.ADDR.phy=KIND|none", "the PHY on the module-3 port's management interface (tn, copper_t, ext_t, "
                                 "ext_1g_t, nl, cu_unknown, generic)"},
    {"tolva.ADDR.phy_address=N", "its management-interface address, 0 to 31"},
    {"tolva.ADDR.link_speed=0|100|1000|10000", "Mb/s the module-3 port's link comes up at (0: the fastest its link "
                                               "mode offers)"},
    {"tolva.ADDR.recovery_mode=0|1", "1: the module-3 firmware runs in recovery mode (Penko: FWSM bit 5; the newest "
                                     "model: its ACI)"},
    {"tolva.ADDR.blank_flash=0|1", "1: the newest module-3 adapter's flash holds no firmware; Penko's FLA bit 6 "
                                   "clears (its flash is reached bit by bit)"},
    {"tolva.ADDR.global_blank_flash=0|1", "1: nor can its flash controller read the flash (Penko: FWSM shows no valid "
                                          "firmware)"},
    {"tolva.ADDR.flash_not_exposed=0|1", "1: BAR 0 of the newest module-3 adapter decodes no flash window"},
    {"tolva.ADDR.phy_overtemp=0|1", "1: the newest module-3 adapter's PHY reports its temperature alarm"},
    {"tolva.ADDR.fwlog_modules=N", "the log modules the newest module-3 adapter's firmware reports (32)"},
    {"tolva.ADDR.security_fuse=N", "the flash-security fuse byte (fuse type 0x1001) the newest module-3 adapter's "
                                   "firmware reads back (0 to 255, 0 by default)"},
    {"tolva.ADDR.dump_stuck=0|1", "1: the newest module-3 adapter's debug dump repeats the position it was asked for"},
    {"tolva.ADDR.api_version=MAJOR.MINOR", "the ACI API version the newest module-3 firmware reports (1.5)"},
    {"tolva.ADDR.nvm_write_failures=N", "the next N NVM writes of the newest module-3 firmware fail"},
    {"tolva.ADDR.power_loss_after=N|off", "the newest module-3 adapter or a Pemra loses power before flash operation N + 1 "
                                          "(Pemra: an erase, a programmed byte or a Shadow RAM update each; until vornsim "
                                          "reboot)"},
    {"tolva.ADDR.reset_level=0|1|2", "the reset a written NVM module needs: 0 POR, 1 PERST (default), 2 EMPR"},
    {"tolva.ADDR.update_pending=0|1", "1: the newest module-3 firmware reports an NVM update pending"},
    {"tolva.ADDR.cgu_absent=0|1", "1: the newest module-3 board carries no clock generation unit"},
    {"tolva.ADDR.gnss_absent=0|1", "1: the newest module-3 board carries no GNSS receiver"},
    {"tolva.ADDR.gnss_short_rf=0|1", "1: its GNSS receiver's RF information claims one block more than it carries"},
    {"tolva.ADDR.gnss_short_version=0|1", "1: its GNSS receiver's version answer carries 28 payload bytes, not 40"},
    {"tolva.ADDR.flash_mode=0|1", "1: the newest module-3 flash-mode register's bit 1 is set (the stored NVM mode 1)"},
    {"tolva.ADDR.security_check_disabled=0|1", "1: the newest module-3 firmware reports its security-revision check disabled"},
    {"tolva.ADDR.netlist_auth=0|1", "1: the newest module-3 firmware authenticates the netlist"},
    {"tolva.ADDR.unsigned_netlist=0|1", "1: the newest module-3 adapter is made with an unsigned netlist (takes effect on a new flash)"},
    {"tolva.ADDR.eom_done=0|1", "1: the newest module-3 adapter's factory settings, when its flash is made, say "
                                "manufacturing has ended"},
    {"tolva.ADDR.eeprom_address_bits=16|8", "module-3 SPI EEPROM: 8 K words, or 256 with the ninth address bit in the opcode"},
    {"tolva.ADDR.eec_misreports=0|1", "1: the module-3 EEC shows no EEPROM and the other address width"},
    {"tolva.ADDR.flash_busy_stuck=0|1", "1: the module-3 flash access register's busy bit (FLA 30) never clears; "
                                        "Penko's firmware refuses flash writes and erases"},
    {"tolva.ADDR.over_temperature=0|1", "1: the module-3 port's PHY reads a temperature above its limits"},
    {"tolva.ADDR.stuck_register=OFFSET|0", "the module-3 port's register at OFFSET keeps its value whatever is written "
                                           "(0: none)"},
    {"tolva.ADDR.fan_failed=0|1", "1: the module-3 device 0x10C8's onboard fan alarm (register 0x20 bit 1) is on"},
    {"tolva.ADDR.shadow_bank_stuck=0|1", "1: a module-3 Pemra Shadow RAM commit rewrites the valid bank and leaves EEC "
                                         "bit 25 as it was"},
    {"tolva.ADDR.phy_fault_message=N", "the module-3 external 10GBASE-T PHY's global fault message (0x8007 high "
                                       "temperature; 0 no fault)"},
    {"tolva.ADDR.partner_without_1g=0|1", "1: the module-3 copper port's link partner does not offer 1000BASE-T"},
    {"tolva.ADDR.phy_nvr_stuck=0|1", "1: the module-3 external 10GBASE-T PHY never finishes an NVR command"},
    {"tolva.ADDR.phy_flash_busy_stuck=0|1", "1: the module-3 external 10GBASE-T PHY's flash status shows it at work "
                                            "for ever"},
    {"tolva.ADDR.pmd_control_stuck=0|1", "1: the module-3 embedded board's transceiver PHY control (side-band 0x5054) "
                                         "keeps its busy bit"},
    {"tolva.ADDR.descriptor_cache_stuck=0|1", "1: the module-3 descriptor cache's line registers never finish loading "
                                              "a line (busy stays set, done never comes)"},
    {"tolva.ADDR.retimer_eeprom_unloaded=0|1", "1: the module-3 SFP board's retimer fails to load its EEPROM out of "
                                               "reset"},
    {"tolva.ADDR.retimer_reset_stuck=0|1", "1: the module-3 SFP board's retimer reset never completes"},
    {"tolva.ADDR.serial_link_snr=N", "the module-3 serial link's signal quality its sampler shows, in tenths of a dB "
                                     "(1-600; 0: the sampler counts nothing)"},
    {"tolva.ADDR.flash_id_hidden=0|1", "1: the Penko firmware's flash-identity answer names no flash part"},
    {"tolva.ADDR.update_any_revision=0|1", "1: the Penko firmware's update behaviour (3) takes modules of any security "
                                           "revision"},
    {"tolva.ADDR.opt_in=0|1", "1: the Penko firmware enforces security revisions (opt-in) and raises the minimum "
                              "revisions on request"},
    {"gemra.ADDR.registers_all_ones=0|1", "1: every register of the module-0 function reads 0xFFFFFFFF"},
    {"gemra.ADDR.bar_unmappable=0|1", "1: the Jx driver refuses to map the module-0 function's BAR 0"},
    {"gemra.ADDR.checksum_broken=0|1", "1: the module-0 EEPROM's checksum word (0x3F) reads wrong (the chipset LANs': in both flash banks)"},
    {"gemra.ADDR.phy_absent=0|1", "1: no PHY answers the module-0 function's MDI control (0x20)"},
    {"gemra.ADDR.fw_semaphore_stuck=0|1", "1: the module-0 firmware never releases its semaphore (FWSM bit 0; on jarko and jesko the NVM's SW_FW_SYNC bit 16)"},
    {"gemra.ADDR.flash_write_protected=0|1", "1: the module-0 flash part is block-protected and its window takes no write"},
    {"gemra.ADDR.flash_erase_stuck=0|1", "1: a module-0 whole-flash erase (FLA bit 31) never ends"},
    {"gemra.ADDR.flsw_erase_refused=0|1", "1: the module-0 jarko or jesko FLSW controller refuses the whole-part erase"},
    {"gemra.ADDR.flashless=0|1", "1: the module-0 jarko or jesko board has no flash behind its Shadow RAM"},
    {"gemra.ADDR.shadow_ram_write_stuck=0|1", "1: a module-0 Shadow RAM word write (SRWR) never ends"},
    {"gemra.ADDR.bank_signature_broken=0|1", "1: bank 0's signature of a module-0 chipset-LAN NVM reads invalidated"},
    {"gemra.ADDR.power_loss_after=N|off", "module-0 chipset-LAN, jarko or jesko power is lost after N more flash writes (until vornsim reboot)"},
    {"gemra.ADDR.fw_update_unfinished=0|1", "1: the module-0 jarko or jesko firmware says the last update never ended"},
    {"gemra.ADDR.nvm_dump_unfinished=0|1", "1: the module-0 jarko or jesko EECD says the last NVM dump never ended"},
    {"gemra.ADDR.flash_by_lines=0|1", "1: the module-0 jarko or jesko leaves its flash to the SPI lines at 0x1201C (NVM mode 1, or 4 without firmware)"},
    {"gemra.ADDR.fw_auth_stuck=0|1", "1: the module-0 jarko or jesko firmware never ends an authentication"},
    {"gemra.ADDR.fw_auth_rejects=0|1", "1: the module-0 jarko or jesko firmware refuses every module it authenticates"},
    {"gemra.ADDR.otp_full=0|1", "1: every word of the module-0 jarko or jesko OTP is programmed"},
    {"gemra.ADDR.otp_locked=0|1", "1: every lock bit of the module-0 jarko or jesko OTP is set"},
    {"gemra.lpc_bridge=ID|none", "the client chipset's LPC bridge at 0000:00:1f.0 with that device ID (one the "
                                 "module-0 chipset LANs look for), or none"},
    {"gemra.ADDR.lpc_base=ADDRESS", "the LPC bridge's root complex base (configuration dword 0x3C, bit 0 the enable; "
                                    "0: none)"},
    {"gemra.ADDR.vscc=VALUE", "the flash capabilities the BIOS programmed behind the LPC bridge (bits 15:8 the "
                              "erase opcode, bit 3 write status; 0: not programmed)"},
    {"gemra.ADDR.loopback_lost=0|1", "1: the frames the module-0 port sends in MAC or PHY loopback never come back"},
    {"gemra.ADDR.mng_mode=0-7", "the module-0 manageability firmware's mode in FWSM (0: no firmware, 2 pass-through, 3 filtering)"},
    {"gemra.ADDR.thermal_sensors=0-7", "the module-0 kavro NVM's thermal sensor table lists that many sensors (0: no table)"},
    {"gemra.ADDR.mac_temperature=0-511", "the module-0 kavro or kavsi die reads that many degrees, bit 8 below zero (0: 45)"},
    {"gemra.ADDR.qav_stalled_queues=0-15", "bit q set: the module-0 jarko or jesko QAV queue q never launches a frame"},
    {"gemra.ADDR.dsp_noise=0-100", "the module-0 DSP PHY's TDR captures carry noise of up to that many steps"},
    {"gemra.ADDR.thermal_chip_absent=0|1", "1: no thermal sensor chip answers on the module-0 kavro's I2C bus"},
    {"gemra.ADDR.link_partner_absent=0|1", "1: no link partner answers at the end of the module-0 copper port's cable"},
    {"gemra.ADDR.partner_speed=10|100|1000", "the best speed (Mb/s) the module-0 copper port's link partner offers"},
    {"gemra.ADDR.cable_unplugged=0|1", "1: no cable is plugged into the module-0 copper port"},
    {"gemra.ADDR.phy_stuck_in_reset=0|1", "1: the module-0 port's PHY never leaves reset (its reset bit stays set)"},
    {"gemra.ADDR.sfp_module=sx|lx|sff|fx|t|unknown|gbic|absent",
     "the module in the module-0 SFP port's cage (default sx; t a copper module with its SGMII PHY on I2C)"},
    {"gemra.ADDR.fiber_link=0|1", "1: the fibre side of the module-0 media-swap PHY has link"},
    {"gemra.ADDR.phy_page_stuck=0|1", "1: the module-0 PHY's page-select register (22) keeps page 0 whatever is written"},
    {"gemra.ADDR.phy_id=ID", "the identifier the module-0 copper port's PHY answers with (0: the board's own)"},
    {"gemra.ADDR.stuck_register=OFFSET|0", "the module-0 register at OFFSET takes no write and keeps its value over a device reset (0: none)"},
    {"gemra.ADDR.host_interface_stuck=0|1", "1: the module-0 firmware never takes a host-interface command"},
    {"gemra.ADDR.self_test_silent=0|1", "1: the module-0 firmware's self test never posts its result"},
    {"gemra.ADDR.no_circuit_breaker=0|1", "1: the module-0 chipset LAN or femar part has no circuit breaker"},
    {"gemra.ADDR.circuit_breaker_deaf=0|1", "1: the module-0 circuit breaker keeps its filters but takes no frame"},
    {"gemra.ADDR.fw_reset_loop=0|1", "1: the module-0 firmware restarts once a second (FWSM's reset counter moves)"},
    {"gemra.ADDR.fw_clock_stopped=0|1", "1: the module-0 firmware's clock counter (0x8F14) stands still"},
    {"gemra.ADDR.host_interface_hangs_after=N", "from when it is set the module-0 firmware takes N host-interface commands, then none (0: no limit)"},
    {"gemra.ADDR.ipsec_busy_stuck=0|1", "1: the module-0 port's IPsec receive table stays busy (0xB408 bit 31 never clears)"},
    {"gemra.ADDR.vf_reset_reply=ack|nack|none|stuck",
     "how the module-0 fespo's PF agent answers a VF's reset: ACK with the address, NACK, not at all, or a PF reset "
     "that stays in progress"},
    {"gemra.ADDR.serdes_partner_forced=0|1", "1: the module-0 fibre or SerDes port's partner does not autonegotiate"},
    {"gemra.ADDR.serdes_invalid_symbols=0|1", "1: the module-0 fibre or SerDes port receives invalid symbols"},
    {"gemra.ADDR.flash_silent=0|1", "1: the module-0 darvi or dasol protected flash part answers none of its identification commands"},
    {"gemra.ADDR.flash_shared=0|1", "1: the module-0 darvi or dasol protected flash is shared (EECD bit 25 clear)"},
    {"gemra.ADDR.flash_nvm_invalid=0|1", "1: the module-0 board's hardware found no valid NVM (EECD bit 8 clear; darvi and dasol: in their protected flash)"},
    {"gemra.ADDR.flash_profile=0-26", "the command set of the module-0 darvi or dasol protected flash part (0 its own); the NVM loads its opcodes into FLOP"},
    {"gemra.ADDR.phy_hung=0|1", "1: the module-0 PHY looks hung: receive-error counter (21) 0xFFFF, register 10 bits 7:0 0xFF"},
    {"gemra.ADDR.phy_in_smbus=0|1", "1: the module-0 chipset LAN's PHY stays in SMBus mode, deaf on MDIO, until a LANPHYPC toggle"},
    {"gemra.ADDR.lan_init_stuck=0|1", "1: the module-0 chipset LAN never sets its LAN-init-done status bit after a reset"},
    {"gemra.ADDR.lock_losses=0-255", "the module-0 oldest chipset LAN's interconnect lock is lost until that many PHY resets (255: never regained)"},
    {"gemra.ADDR.eeprom=spi16|spi8|microwire6|microwire8|none",
     "the module-0 board's EEPROM behind EECD and the word registers (set on its first function before first use)"},
    {"fault.qorv_fw_busy=N", "the next N module-5 admin commands answer firmware busy (retval 12) unrun"},
    {"fault.qorv_pe_send_error=N", "the next N module-5 protocol-engine sends, RDMA writes and reads fail (error CQE, nothing written)"},
    {"fault.qorv_vf_message_pad=N", "the next N module-5 VF-to-PF mailbox messages reach the PF one zero byte longer"},
    {"fault.qorv_pe_error_at=N", "the N-th module-5 protocol-engine control-QP WQE from now fails (1: the next)"},
    {"fault.qorv_pe_error=N", "the next N module-5 protocol-engine control-QP WQEs fail (error completion, CQP tail bit 31)"},
    {"fault.qorv_pe_stuck=N", "the next N module-5 protocol-engine control-QP creations never come up (status 0x8100 stays 0)"},
    {"fault.qorv_link_busy=N", "the next N module-5 link-status requests (0x0607) answer retval 8 (PHY busy)"},
    {"fault.qorv_phy_abilities_busy=N", "the next N module-5 PHY-abilities requests (0x0600) answer retval 8"},
    {"fault.qorv_phy_abilities_missing=N", "the next N module-5 PHY-abilities requests (0x0600) answer retval 5"},
    {"fault.qorv_inject_lldp=N", "N LLDP frames arrive at a module-5 port ahead of its next looped frame"},
    {"fault.qorv_driver_busy=N", "the next N module-5 driver status reads answer busy (3)"},
    {"fault.qorv_critical=N", "the next N module-5 admin commands end in a critical error (send length bit 30)"},
    {"fault.qorv_writeback_timeout=N", "the next N module-5 admin commands are not written back in time"},
    {"fault.qorv_capability_overcount=N", "the next N module-5 capability lists count one element too many"},
    {"fault.qorv_commit_failures=N", "the next N module-5 checksum commits (0xA00) answer -5, word 0x3F untouched"},
    {"fault.qorv_bad_checksum=N", "the next N module-5 checksum commits write a wrong sum"},
    {"fault.qorv_driver_error=N", "the next N module-5 driver status reads answer its error (5)"},
    {"fault.qorv_driver_error_at=N", "the Nth module-5 driver status read from now answers its error (5)"},
    {"fault.qorv_reset_after_feature_write=N",
     "the next N module-5 feature writes (0x0705) are followed by a reset: the Shadow RAM is reloaded from flash"},
    {"fault.qorv_feature_write_failures=N", "the next N module-5 feature-configuration writes (0x0705) answer retval 5"},
    {"fault.qorv_event_mismatch=N", "the next N module-5 NVM-update completion events name an offset 2 bytes further"},
    {"fault.sigint_at_admin=N", "the Nth module-5 or module-7 admin command from now raises SIGINT in the tool that sent it"},
    {"fault.sigterm_at_admin=N", "the same with SIGTERM"},
    {"fault.sighup_at_admin=N", "the same with SIGHUP"},
    {"fault.signal_in_wait=SIG:MS|off", "SIGINT, SIGTERM or SIGHUP arrives once the tool has waited MS ms in a row "
                                        "without a driver call"},
    {"fault.kill_after_opcode=OPCODE|0", "the tool is killed (SIGKILL, as by kill -9 or the OOM killer) right after "
                                          "its next module-5 or module-7 admin command of OPCODE"},
    {"fault.jx_dma_refuse_after=N|off", "the Jx driver grants N more device DMA allocations, then refuses them"},
    {"pcie.ADDR.present=0|1", "whether a card sits in the slot of the port at ADDR"},
    {"wire.ADDR.cable=ADDR|none", "a cable between the ports at the two addresses, of any family (none: unplug it)"},
    {"wire.ADDR.unplugged=0|1", "1: the cable is out of the port's cage: no link, no frame crosses"},
    {"wire.ADDR.drop_frame=N", "the Nth frame the port sends from now is lost on the wire (0: none)"},
    {"wire.ADDR.corrupt_frame=N:B", "the Nth frame the port sends from now arrives with byte B inverted, CRC good"},
    {"wire.ADDR.duplicate=0|1", "1: every frame the port sends arrives twice"},
    {"wire.ADDR.inject_foreign_after=N", "after the Nth frame the port sends from now, a frame for another station follows"},
    {"wire.ADDR.inject_broadcast_after=N", "after the Nth frame the port sends from now, another station's broadcast follows"},
    {"wire.ADDR.inject_management_after=N", "after the Nth frame the port sends from now, a management controller's "
                                             "ARP broadcast follows"},
    {"wire.ADDR.link_up_delay_ms=MS", "the port's link comes up MS ms after each restart of it (0: at once)"},
    {"wire.ADDR.link_speed=MBPS|0", "the port's link comes up at MBPS Mb/s whatever both ends advertise (0: the "
                                    "fastest both advertise)"},
    {"wire.ADDR.link_drops=N", "the port's link drops for 100 ms N more times, each a second after it came up"},
    {"wire.ADDR.station=KIND|none", "a simulated station at the far end of the port's cable instead of a port: echo, "
                                    "sender, network_sender, network_receiver, ptp_primary, ptp_secondary or plug (a loopback plug: every "
                                    "frame comes back as it was sent)"},
    {"wire.ADDR.station_speeds=all|MBPS,...", "the speeds the station advertises (all: every one)"},
    {"wire.ADDR.station_smart_echo=0|1", "echo: 1 sends each frame back to its sender from the station's address, "
                                         "0 as it came"},
    {"wire.ADDR.station_frames=N", "sender: the test frames it sends; network_receiver: the frames it asks for"},
    {"wire.ADDR.station_frame_size=BYTES", "sender and network_sender: bytes of each test frame, 60 to 16384 (0: 1008)"},
    {"wire.ADDR.station_commands=N,...|none", "sender: the command frames it sends after its test frames, in order"},
    {"wire.ADDR.ptp_offset_ns=[-]NS", "PTP station: its clock runs NS ns ahead of the host's (behind when negative)"},
    {"wire.ADDR.ptp_drift_ppb=[-]PPB", "PTP station: its clock gains PPB ns a second on the host's (loses when negative)"},
    {"wire.ADDR.ptp_delay_ns=NS", "PTP station: a frame takes NS ns between it and the port, each way"},
    {"wire.ADDR.ptp_interval_ms=MS", "ptp_primary: MS ms between two Sync messages (0: 1000)"},
    {"wire.capture=FILE|none", "append every frame sent and received to FILE: \"ADDR tx|rx HEX[ bad_crc]\" a line"},
    {"cable.ADDR.length=M", "the cable in the port at ADDR is M metres long (at most 1000; 3 by default)"},
    {"cable.ADDR.pair_a=ok|open@M|short@M|cross_short@M|mismatch@M|error@M",
     "pair A of that cable is good, or has that fault M metres from the port (cross_short: shorted to another pair; "
     "error: the test cannot judge it; pair_b, pair_c and pair_d likewise)"},
    {"cable.ADDR.tdr_never_completes=0|1",
     "1: the port's copper PHY or firmware starts a cable test (TDR) but never finishes it"},
    {"pcie.ADDR.ignore_power=0|1", "1: the slot's power controller ignores power-off and power-on commands"},
};

// Prints one failure and yields the exit code, so that callers write "return Error(...)". OneLine
// is applied here, once for every caller, because the texts carry user input and reasons from
// other modules, and the promise of one line per error must hold for them too.
int Error(const std::string& Text)
{
    std::fprintf(stderr, "vornsim: %s\n", OneLine(Text).c_str());
    return ExitError;
}

// Builds the help from the same tables the program runs on: driver names come from DriverKinds and
// preset names from Presets(), so a new driver or preset shows up without an edit here.
void PrintHelp()
{
    std::fputs(HelpText, stdout);
    // The key column is padded to 36 characters. A longer key such as one with a list of
    // alternatives is not cut; it only pushes its help text further right.
    for (const SetKey& key : SetKeys) {
        std::printf("  %-36s %s\n", key.Key, key.Help);
    }
    // These knobs carry their bare name, so the "uvo.ADDR." prefix and the "=" are added here to
    // make the line look like the table's rows. The joined string is a temporary that lives until
    // printf returns, which is long enough for its c_str().
    for (const SimUvoKnobHelp& knob : SimUvoNvmKnobHelp()) {
        std::printf("  %-36s %s\n", ("uvo.ADDR." + std::string(knob.Key) + "=").c_str(), knob.Text);
    }
    std::printf("\nDriver names:");
    for (const DriverKind& kind : DriverKinds) {
        std::printf(" %s", kind.Name);
    }
    std::printf("\nPresets:");
    for (const SimPreset& preset : Presets()) {
        std::printf(" %s", preset.Name);
    }
    std::printf("\nErrors are one line on standard error with exit code 2.\n");
}

// Accepts exactly "0" and "1" and writes the flag only when the value is one of them. Callers rely
// on that when they pass a live field of the host directly, as ApplySlotSetting and the driver
// keys do: a bad value leaves the field as it was.
bool ParseFlag(std::string_view Value, bool* Flag)
{
    if (Value == "0" || Value == "1") {
        *Flag = Value == "1";
        return true;
    }
    return false;
}

// Reads a number from 0 up to and including Max. It passes false where the keys that take values
// such as 0x31 call ParseUnsigned with true. Callers cast the result to a narrower type
// afterwards, so Max must be no larger than what that type holds.
bool ParseCount(std::string_view Value, uint64_t Max, uint64_t* Number)
{
    return ParseUnsigned(Value, Max, false, Number);
}

// A power-loss knob: off, or lost after N more flash writes.
bool ParsePowerLoss(std::string_view Value, bool* Armed, uint32_t* After)
{
    // "off" clears only the armed flag and leaves the old count in place, so After means nothing
    // while Armed is false. A count of 0 is not the same as off: it arms the fault with no further
    // write allowed. Nothing is written when the value is neither.
    uint64_t number = 0;
    if (Value == "off") {
        *Armed = false;
        return true;
    }
    if (!ParseCount(Value, UINT32_MAX, &number)) {
        return false;
    }
    *Armed = true;
    *After = static_cast<uint32_t>(number);
    return true;
}

// Keeps the reported system name to 1 to 64 characters from space (0x20) to tilde (0x7E), so it
// stays on one line in show. Bytes above 0x7F are refused whether char is signed or not: signed
// they are negative and fall below 0x20, unsigned they exceed 0x7E.
bool ParseSystemName(std::string_view Value)
{
    if (Value.empty() || Value.size() > 64) {
        return false;
    }
    for (char character : Value) {
        if (character < 0x20 || character > 0x7E) {
            return false;
        }
    }
    return true;
}

// Reads an address of up to 64 bits. Alignment and lower bounds are left to the caller, as the
// firmware.mcfg_base key checks them.
bool ParseAddress(std::string_view Value, uint64_t* Address) { return ParseUnsigned(Value, UINT64_MAX, true, Address); }

// One firmware.* key (or the checksum fault knob); the whole description is checked
// before it is written.
bool ApplyFirmwareSetting(SimFirmware& Firmware, const std::string& Key, const std::string& Value,
                          std::string* Reason)
{
    // Records the reason and returns false, so each key can be one expression: on a good value the
    // comma operator stores it and yields true, otherwise this lambda's false is the result.
    // Nothing is stored on the failing side.
    auto badValue = [&](const char* Expected) {
        *Reason = "bad value \"" + Value + "\" for " + Key + " (expected " + Expected + ")";
        return false;
    };
    bool flag = false;
    uint64_t number = 0;
    // This key spoils a firmware table and so lives with the firmware settings, although its
    // prefix is "fault.". ApplySetting sends it here before it looks at the other fault counters,
    // which are plain numbers and would not take a table name.
    if (Key == "fault.broken_checksum") {
        return IsChecksumTableName(Value) ? (Firmware.BrokenChecksum = Value, true)
                                          : badValue("none or rsdp, xsdt, rsdt, mcfg, asf, smbios, pir, ibft");
    }
    // The comparison has already narrowed the value to one character, so subtracting '0' is exact:
    // "2" gives 2. Revision 1 is refused, because the ACPI root pointer has revision 0 or 2.
    if (Key == "firmware.rsdp_revision") {
        return Value == "0" || Value == "2" ? (Firmware.RsdpRevision = static_cast<uint8_t>(Value[0] - '0'), true)
                                            : badValue("0 or 2");
    }
    // The base must be a whole multiple of 0x100000 and at least that much, which rules out 0. For
    // example 0xe0000000 passes, while 0xe0080000 fails the remainder test. One bus takes 1 MB of
    // a PCI Express configuration window, hence the alignment.
    if (Key == "firmware.mcfg_base") {
        return ParseAddress(Value, &number) && number % 0x100000 == 0 && number >= 0x100000
                   ? (Firmware.McfgBase = number, true)
                   : badValue("an address that is a 1 MB multiple above 1 MB");
    }
    if (Key == "firmware.mcfg_segment") {
        return ParseCount(Value, UINT16_MAX, &number) ? (Firmware.McfgSegment = static_cast<uint16_t>(number), true)
                                                       : badValue("a segment number");
    }
    if (Key == "firmware.mcfg_buses") {
        // Splits at the first dash: "0-63" gives 0 and 63. The range is inclusive, so "5-5" is a
        // single bus, and "10-5" is refused because the first bus may not exceed the last.
        const size_t dash = Value.find('-');
        uint64_t last = 0;
        if (dash == std::string::npos || !ParseCount(Value.substr(0, dash), UINT8_MAX, &number) ||
            !ParseCount(Value.substr(dash + 1), UINT8_MAX, &last) || number > last) {
            return badValue("FIRST-LAST, buses 0 to 255");
        }
        // Both ends are stored only after both have parsed and been compared, so a half-valid
        // range does not change one end alone.
        Firmware.McfgStartBus = static_cast<uint8_t>(number);
        Firmware.McfgEndBus = static_cast<uint8_t>(last);
        return true;
    }
    if (Key == "firmware.ibft_nic0" || Key == "firmware.ibft_nic1") {
        // Both NIC keys share the code below through this reference. An empty string stands for
        // "no NIC"; PrintFirmware reports the whole iBFT as missing when the first one is empty,
        // whatever the second holds.
        std::string& nic = Key == "firmware.ibft_nic0" ? Firmware.IbftNic0 : Firmware.IbftNic1;
        uint16_t segment = 0;
        uint8_t bus = 0;
        uint8_t device = 0;
        uint8_t function = 0;
        if (Value == "none") {
            nic.clear();
            return true;
        }
        // The address is parsed only to check its form: the four numbers are thrown away and the
        // text itself is stored. Whether a function exists at that location is not looked at here.
        return ParsePciAddress(Value, &segment, &bus, &device, &function) ? (nic = Value, true)
                                                                          : badValue("a PCI location or none");
    }
    // The remaining keys are plain switches, so the name picks the field and one ParseFlag at the
    // end serves them all. A name that matches none leaves a null pointer, which is reported as an
    // unknown key.
    bool* target = Key == "firmware.mcfg"     ? &Firmware.Mcfg
                   : Key == "firmware.smbios" ? &Firmware.Smbios
                   : Key == "firmware.asf"    ? &Firmware.Asf
                   : Key == "firmware.pir"    ? &Firmware.Pir
                                              : nullptr;
    if (target == nullptr) {
        *Reason = "unknown key \"" + Key + "\" (see vornsim --help)";
        return false;
    }
    return ParseFlag(Value, &flag) ? (*target = flag, true) : badValue("0 or 1");
}

// Declared ahead because ApplySetting calls the family handlers, which are defined further down
// next to their helpers.
bool ApplyUvoSetting(SimHost& Host, const std::string& Key, const std::string& Value, std::string* Reason);
bool ApplyQorvSetting(SimHost& Host, const std::string& Key, const std::string& Value, std::string* Reason);
// The module-0 and module-3 families as their keys and show lines name them.
struct NicFamily {
    std::string_view Prefix;  // "tolva."
    const char* Module;       // "module-3"
    // Tells whether a function is one of this family. ApplyNicSetting asks it before it touches
    // the faults, so a key with one family's prefix cannot change a function of the other.
    bool (*Belongs)(const SimFunction&);
    // A pointer to member: it names which SimNicFaults of a SimFunction belongs to the family, and
    // "function.*Family.Faults" reaches it. Both families use the same struct, so a shared handler
    // can work on either without copying code.
    SimNicFaults SimFunction::*Faults;
    // Set for module 0 only, and used as the test for "this is module 0" throughout
    // ApplyNicSetting, including for keys that have nothing to do with a PHY, such as mng_mode.
    bool HasPhy;               // phy_absent applies
    // Set for module 3 only and the counterpart of HasPhy. A module-0 row that set it would let
    // the module-3 keys through, including everything ApplyPesvoKnob takes.
    bool HasHostInterface;     // eeprom_write_protected and the other module-3 keys apply
    // A printf format handed to snprintf with one unsigned argument, so it must hold exactly one
    // unsigned conversion.
    const char* MacCodeFormat;  // module 0 numbers its MAC codes plainly
};
// The order of the rows matters: Show takes index 0 for module-3 functions and index 1 for
// module-0 ones. A new family has to go after these two, or those indexes must change with it.
constexpr NicFamily NicFamilies[] = {
    {"tolva.", "module-3", IsTolvaFunction, &SimFunction::Tolva, false, true, "0x%x"},
    {"gemra.", "module-0", IsGemraFunction, &SimFunction::Gemra, true, false, "%u"},
};

// Declared ahead for ApplySetting, which passes the matching row of NicFamilies so that one
// handler serves both prefixes.
bool ApplyNicSetting(SimHost& Host, const NicFamily& Family, const std::string& Key, const std::string& Value,
                     std::string* Reason);
bool ApplyLpcBridgeSetting(SimHost& Host, const std::string& Key, const std::string& Value, std::string* Reason);

// One pcie.ADDR.KEY of set: the slot of a port.
bool ApplySlotSetting(SimHost& Host, const std::string& Key, const std::string& Value, std::string* Reason)
{
    constexpr std::string_view prefix = "pcie.";
    // A PCI location holds a dot of its own, so the field is what follows the last dot.
    // "pcie.0000:00:01.0.present" splits into the address 0000:00:01.0 and the field present.
    const size_t dot = Key.rfind('.');
    // With no address in the key, as in "pcie.present", the last dot is the prefix's own at index
    // 4. The test against the prefix size 5 then gives an empty address instead of letting the
    // subtraction wrap around.
    const std::string address = dot > prefix.size() ? Key.substr(prefix.size(), dot - prefix.size()) : "";
    const std::string field = Key.substr(dot + 1);
    SimPcieFunction* port = Host.Pcie.Find(address);
    // A port can be known and still have no slot, so both are checked before the slot is
    // dereferenced. Both cases give the same reason.
    if (port == nullptr || !port->Slot) {
        *Reason = "no PCI Express slot at \"" + address + "\" in " + Key;
        return false;
    }
    bool* target = field == "present" ? &port->Slot->Present : field == "ignore_power" ? &port->Slot->IgnoresPower
                                                                                       : nullptr;
    if (target == nullptr) {
        *Reason = "unknown key \"" + Key + "\" (see vornsim --help)";
        return false;
    }
    // The flag goes straight into the slot. ParseFlag writes nothing for a bad value, so no
    // temporary is needed.
    if (!ParseFlag(Value, target)) {
        *Reason = "bad value \"" + Value + "\" for " + Key + " (expected 0 or 1)";
        return false;
    }
    return true;
}

// One KEY=VALUE of set, applied to the host in memory; false with a reason.
bool ApplySetting(SimHost& Host, const std::string& Key, const std::string& Value, std::string* Reason)
{
    // Same pattern as in ApplyFirmwareSetting: the failing branch of a conditional sets the reason
    // and supplies the false. The order of the tests below matters, since exact keys have to come
    // before the prefix that would also match them.
    auto badValue = [&](const char* Expected) {
        *Reason = "bad value \"" + Value + "\" for " + Key + " (expected " + Expected + ")";
        return false;
    };
    bool flag = false;
    uint64_t number = 0;
    if (Key == "os.name") {
        return ParseSystemName(Value) ? (Host.OsName = Value, true) : badValue("1 to 64 printable characters");
    }
    // The ID is taken as a number up to 32 bits; it need not belong to any account. 0 is the one
    // the help names as root.
    if (Key == "os.uid") {
        return ParseCount(Value, UINT32_MAX, &number) ? (Host.Uid = static_cast<uint32_t>(number), true)
                                                       : badValue("a user ID");
    }
    if (Key == "os.shell") {
        return Value == "sh" || Value == "-tcsh" ? (Host.Shell = Value, true) : badValue("sh or -tcsh");
    }
    // Only the two simple modes are allowed here although SetClockMode knows "lockstep" as well.
    // That third mode has its own key below, so a user cannot reach it by this one.
    if (Key == "clock") {
        return Value == "real" || Value == "virtual" ? SetClockMode(Value, &Host) : badValue("real or virtual");
    }
    if (Key == "clock.lockstep") {
        // Switching lockstep on selects that mode outright. Switching it off cannot simply restore
        // the earlier setting, so it falls back on what the host's VirtualClock flag says: virtual
        // if set, real if not.
        return ParseFlag(Value, &flag) ? SetClockMode(flag ? "lockstep" : Host.VirtualClock ? "virtual" : "real", &Host)
                                       : badValue("0 or 1");
    }
    if (Key == "esxcli.present") {
        return ParseFlag(Value, &flag) ? (Host.EsxcliPresent = flag, true) : badValue("0 or 1");
    }
    if (Key == "jx.installed") {
        return ParseFlag(Value, &flag) ? (Host.Jx.Installed = flag, true) : badValue("0 or 1");
    }
    if (Key == "jx.loaded") {
        return ParseFlag(Value, &flag) ? (Host.Jx.Loaded = flag, true) : badValue("0 or 1");
    }
    // The Jx version is held to 31 characters, far shorter than the 400 a driver's version may
    // have. Both conditions must hold: the character set comes from IsValidVersionText, the length
    // is checked here.
    if (Key == "jx.version") {
        return IsValidVersionText(Value) && Value.size() <= 31 ? (Host.Jx.Version = Value, true)
                                                               : badValue("1 to 31 characters of [A-Za-z0-9._-]");
    }
    // The field is a signed 32-bit number, hence the INT32_MAX limit. A larger count would turn
    // negative in the cast.
    if (Key == "jx.reference_counter") {
        return ParseCount(Value, INT32_MAX, &number) ? (Host.Jx.ReferenceCounter = static_cast<int32_t>(number), true)
                                                      : badValue("a count");
    }
    if (Key == "jx.module_uid") {
        return ParseCount(Value, UINT32_MAX, &number) ? (Host.Jx.ModuleUid = static_cast<uint32_t>(number), true)
                                                       : badValue("a user ID");
    }
    // ParseFileMode gets the host's field itself as its output. The host is the in-memory copy Set
    // works on, and a false result here makes Set give up that copy without saving it.
    if (Key == "jx.module_mode") {
        return ParseFileMode(Value, &Host.Jx.ModuleMode) ? true : badValue("an octal mode");
    }
    // This has to stand before the generic "fault." branch. There the name broken_checksum matches
    // no counter, and the key would be reported as unknown.
    if (Key.rfind("firmware.", 0) == 0 || Key == "fault.broken_checksum") {
        return ApplyFirmwareSetting(Host.Firmware, Key, Value, Reason);
    }
    if (Key == "fault.jx_dma_refuse_after") {
        // The limit is an optional value, so "off" (no limit) and 0 (no more allocations granted)
        // are different states. Like the two keys after it, it is handled ahead of the generic
        // fault counters because it takes more than a count.
        if (Value == "off") {
            Host.Faults.JxDmaRefuseAfter.reset();
            return true;
        }
        return ParseCount(Value, UINT32_MAX, &number)
                   ? (Host.Faults.JxDmaRefuseAfter = static_cast<uint32_t>(number), true)
                   : badValue("a count or off");
    }
    if (Key == "fault.signal_in_wait") {
        if (Value == "off") {
            Host.Faults.SignalInWait.clear();
            return true;
        }
        // The null outputs mean only the form is checked here, for instance "SIGINT:250". The text
        // is kept as typed in the host description, and an empty string is the switched-off state.
        return ParseSignalInWait(Value, nullptr, nullptr) ? (Host.Faults.SignalInWait = Value, true)
                                                          : badValue("SIGINT, SIGTERM or SIGHUP:MS, or off");
    }
    // Holds an opcode, not a number of occurrences, so it stays out of the counter table below.
    // The limit is 16 bits although the field is wider, and 0 is the value the help gives for
    // switching it off.
    if (Key == "fault.kill_after_opcode") {
        return ParseUnsigned(Value, UINT16_MAX, true, &number)
                   ? (Host.Faults.KillAfterOpcode = static_cast<uint32_t>(number), true)
                   : badValue("a 16-bit opcode");
    }
    // The wire, cable and slot keys go to their own handlers, which receive the whole key with its
    // prefix and set the reason themselves.
    if (Key.rfind("wire.", 0) == 0) {
        return SimWireApplySetting(Host, Key, Value, Reason);
    }
    if (Key.rfind("cable.", 0) == 0) {
        return SimCableApplySetting(Host, Key, Value, Reason);
    }
    if (Key.rfind("pcie.", 0) == 0) {
        return ApplySlotSetting(Host, Key, Value, Reason);
    }
    constexpr std::string_view faultPrefix = "fault.";
    if (Key.rfind(faultPrefix, 0) == 0) {
        const std::string name = Key.substr(faultPrefix.size());
        // Every name left is a plain 32-bit counter, so the lookup yields the address of the field
        // and one assignment below serves all of them. A new counter needs a line here, a field in
        // the host's Faults and a row in SetKeys; without the line here its key is refused as
        // unknown.
        uint32_t* knob = name == "busy"              ? &Host.Faults.Busy
                         : name == "busy_again"      ? &Host.Faults.BusyAgain
                         : name == "reconfiguring"   ? &Host.Faults.Reconfiguring
                         : name == "invoke_failures" ? &Host.Faults.InvokeFailures
                         : name == "uvo_busy"        ? &Host.Faults.UvoBusy
                         : name == "uvo_two_phase"   ? &Host.Faults.UvoTwoPhase
                         : name == "uvo_timeout"     ? &Host.Faults.UvoTimeout
                         : name == "uvo_owner_fresh" ? &Host.Faults.UvoOwnerFresh
                         : name == "uvo_owner_stale" ? &Host.Faults.UvoOwnerStale
                         : name == "pesvo_busy"      ? &Host.Faults.PesvoBusy
                         : name == "pesvo_nvm_read_busy" ? &Host.Faults.PesvoNvmReadBusy
                         : name == "pesvo_deferred"  ? &Host.Faults.PesvoDeferred
                         : name == "pesvo_owner_fresh" ? &Host.Faults.PesvoOwnerFresh
                         : name == "pesvo_owner_stale" ? &Host.Faults.PesvoOwnerStale
                         : name == "pesvo_events"    ? &Host.Faults.PesvoEvents
                         : name == "pesvo_caps_overcount" ? &Host.Faults.PesvoCapsOvercount
                         : name == "pesvo_nvm_held"  ? &Host.Faults.PesvoNvmHeld
                         : name == "penkoem_token_busy" ? &Host.Faults.PenkoEmTokenBusy
                         : name == "tolva_eewr_stalls" ? &Host.Faults.TolvaEewrStalls
                         : name == "wire_drop_frames" ? &Host.Faults.WireDropFrames
                         : name == "wire_bad_crc_frames" ? &Host.Faults.WireBadCrcFrames
                         : name == "qorv_fw_busy"    ? &Host.Faults.QorvFirmwareBusy
                         : name == "qorv_driver_busy" ? &Host.Faults.QorvDriverBusy
                         : name == "qorv_critical"   ? &Host.Faults.QorvCritical
                         : name == "qorv_writeback_timeout" ? &Host.Faults.QorvWritebackTimeout
                         : name == "qorv_capability_overcount" ? &Host.Faults.QorvCapabilityOvercount
                         : name == "qorv_commit_failures" ? &Host.Faults.QorvCommitFailures
                         : name == "qorv_bad_checksum" ? &Host.Faults.QorvBadChecksum
                         : name == "qorv_driver_error" ? &Host.Faults.QorvDriverError
                         : name == "qorv_driver_error_at" ? &Host.Faults.QorvDriverErrorAt
                         : name == "qorv_reset_after_feature_write" ? &Host.Faults.QorvResetAfterFeatureWrite
                         : name == "qorv_feature_write_failures" ? &Host.Faults.QorvFeatureWriteFailures
                         : name == "qorv_event_mismatch" ? &Host.Faults.QorvEventMismatch
                         : name == "qorv_link_busy" ? &Host.Faults.QorvLinkBusy
                         : name == "qorv_phy_abilities_busy" ? &Host.Faults.QorvPhyAbilitiesBusy
                         : name == "qorv_phy_abilities_missing" ? &Host.Faults.QorvPhyAbilitiesMissing
                         : name == "qorv_inject_lldp" ? &Host.Faults.QorvInjectLldp
                         : name == "qorv_pe_error" ? &Host.Faults.QorvPeError
                         : name == "qorv_pe_stuck" ? &Host.Faults.QorvPeStuck
                         : name == "qorv_pe_send_error" ? &Host.Faults.QorvPeSendError
                         : name == "qorv_vf_message_pad" ? &Host.Faults.QorvVfMessagePad
                         : name == "qorv_pe_error_at" ? &Host.Faults.QorvPeErrorAt
                         : name == "sigint_at_admin" ? &Host.Faults.SigintAtAdmin
                         : name == "sigterm_at_admin" ? &Host.Faults.SigtermAtAdmin
                         : name == "sighup_at_admin" ? &Host.Faults.SighupAtAdmin
                                                     : nullptr;
        if (knob == nullptr) {
            *Reason = "unknown key \"" + Key + "\" (see vornsim --help)";
            return false;
        }
        // The value replaces the counter instead of adding to it, so setting a fault to 0 cancels
        // what is left of it.
        return ParseCount(Value, UINT32_MAX, &number) ? (*knob = static_cast<uint32_t>(number), true)
                                                       : badValue("a count");
    }
    constexpr std::string_view driverPrefix = "driver.";
    if (Key.rfind(driverPrefix, 0) == 0) {
        // The field follows the last dot and the driver name is what lies between it and the
        // prefix: "driver.NAME.present" gives NAME and present.
        const size_t dot = Key.rfind('.');
        const std::string name = Key.substr(driverPrefix.size(), dot - driverPrefix.size());
        const std::string field = Key.substr(dot + 1);
        // A key without a field, such as "driver.NAME", has only the prefix's dot at index 6,
        // which is below the prefix size 7. The length passed to substr above has then wrapped to
        // a huge number, which substr cuts at the end of the text, so the name is still usable in
        // the message.
        if (dot < driverPrefix.size() || FindDriverKind(name) == nullptr) {
            *Reason = "unknown driver \"" + name + "\" in " + Key;
            return false;
        }
        // Indexing creates the entry when the host had none for this driver, which is how a known
        // driver is added to a host. The name was checked against DriverKinds first, so no unknown
        // name can be added this way.
        SimDriver& driver = Host.Drivers[name];
        // A newly created entry has no version, so it gets a placeholder. This happens before the
        // field is looked at, so "installed=1" on a new driver still leaves it with a version to
        // report.
        if (driver.Version.empty()) {
            driver.Version = "1.0.0.0";
        }
        if (field == "version") {
            return IsValidVersionText(Value) ? (driver.Version = Value, true)
                                             : badValue("1 to 400 characters of [A-Za-z0-9._-]");
        }
        // The remaining fields are switches of the driver record. An unknown one is refused, and
        // the entry that may have been created above goes away with the host copy, because Set
        // saves nothing after a failure.
        bool* target = field == "installed"           ? &driver.Installed
                       : field == "present"           ? &driver.Present
                       : field == "version_overlong"  ? &driver.VersionOverlong
                                                      : nullptr;
        if (target == nullptr) {
            *Reason = "unknown key \"" + Key + "\" (see vornsim --help)";
            return false;
        }
        return ParseFlag(Value, target) ? true : badValue("0 or 1");
    }
    // The family handlers parse the address and field themselves and produce their own messages,
    // which name the module number and the address that was not found.
    if (Key.rfind("uvo.", 0) == 0) {
        return ApplyUvoSetting(Host, Key, Value, Reason);
    }
    if (Key.rfind("qorv.", 0) == 0) {
        return ApplyQorvSetting(Host, Key, Value, Reason);
    }
    // This key has no address, so it must be caught before the family loop. There
    // "gemra.lpc_bridge" would split at the prefix's own dot, give an empty address and fail as
    // "no module-0 device".
    if (Key == "gemra.lpc_bridge") {
        return ApplyLpcBridgeSetting(Host, Key, Value, Reason);
    }
    for (const NicFamily& family : NicFamilies) {
        // The prefixes include their closing dot, so at most one row can match, and the handler's
        // result is returned without trying the others.
        if (Key.rfind(family.Prefix, 0) == 0) {
            return ApplyNicSetting(Host, family, Key, Value, Reason);
        }
    }
    // These keys describe the PCI function itself and work for a device of any family, since no
    // Belongs test is made.
    constexpr std::string_view devicePrefix = "device.";
    if (Key.rfind(devicePrefix, 0) == 0) {
        const size_t dot = Key.rfind('.');
        const std::string address = Key.substr(devicePrefix.size(), dot - devicePrefix.size());
        const std::string field = Key.substr(dot + 1);
        uint16_t segment = 0;
        uint8_t bus = 0;
        uint8_t device = 0;
        uint8_t function = 0;
        SimFunction* target = nullptr;
        // The length test rejects a key without an address, and ParsePciAddress rejects one
        // without a field. In "device.0000:3b:00.0" the last dot belongs to the location, which
        // leaves the address "0000:3b:00" without its function number.
        if (dot > devicePrefix.size() && ParsePciAddress(address, &segment, &bus, &device, &function)) {
            // FindFunction returns a pointer to const, but the function lives in the Host that was
            // passed in as changeable, so writing through the cast pointer is well defined.
            target = const_cast<SimFunction*>(Host.FindFunction(segment, bus, device, function));
        }
        if (target == nullptr) {
            *Reason = "no device at \"" + address + "\" in " + Key;
            return false;
        }
        // Three states in an optional flag: listed, not listed, and unset for "auto", where the
        // host decides from the driver that owns the function.
        if (field == "proc_bus_pci") {
            if (Value == "auto") {
                target->ListedInProc.reset();
                return true;
            }
            return ParseFlag(Value, &flag) ? (target->ListedInProc = flag, true) : badValue("0, 1 or auto");
        }
        // An empty name means no driver owns the function. The name must be one from DriverKinds,
        // but the driver need not be present on this host for the assignment to be accepted here.
        if (field == "driver") {
            if (Value == "none") {
                target->Driver.clear();
                return true;
            }
            return FindDriverKind(Value) != nullptr ? (target->Driver = Value, true) : badValue("a driver name or none");
        }
        if (field == "link") {
            // The comparison binds tighter than the assignment, so LinkUp receives the result of
            // Value == "up".
            return Value == "up" || Value == "down" ? (target->LinkUp = Value == "up", true) : badValue("up or down");
        }
        if (field == "revision") {
            uint64_t revision = 0;
            return ParseUnsigned(Value, UINT8_MAX, true, &revision) ? (target->Revision = static_cast<uint8_t>(revision), true)
                                                           : badValue("a revision from 0 to 255");
        }
        // Both halves go into temporaries and are stored together below, so a bad subsystem ID
        // does not leave a new vendor ID beside the old one.
        if (field == "subsystem") {
            uint64_t vendor = 0;
            uint64_t id = 0;
            const size_t colon = Value.find(':');
            if (colon == std::string::npos || !ParseUnsigned(Value.substr(0, colon), UINT16_MAX, true, &vendor) ||
                !ParseUnsigned(Value.substr(colon + 1), UINT16_MAX, true, &id)) {
                return badValue("VENDOR:ID, two 16-bit numbers");
            }
            target->SubsystemVendorId = static_cast<uint16_t>(vendor);
            target->SubsystemId = static_cast<uint16_t>(id);
            return true;
        }
    }
    *Reason = "unknown key \"" + Key + "\" (see vornsim --help)";
    // Two kinds of key arrive here: those whose prefix matched nothing, and those that named a
    // real device with a field none of the tests above knows.
    return false;
}

// The function a FAMILY.ADDR.FIELD key names, when it is one of the family's, as its
// adapter's lead: the board, NVM and firmware are the adapter's and its lead's
// description holds them. Null otherwise; *Address and *Field tell what the key named.
SimFunction* FamilyKeyTarget(SimHost& Host, const std::string& Key, std::string_view Prefix,
                             bool (*Belongs)(const SimFunction&), std::string* Address, std::string* Field)
{
    // Splits at the last dot, because the PCI location contains one before its function number.
    // "uvo.0000:3b:00.1.media" gives the address 0000:3b:00.1 and the field media. Both outputs
    // are filled before any check so that the caller can quote the address when the lookup fails.
    const size_t dot = Key.rfind('.');
    *Address = dot > Prefix.size() ? Key.substr(Prefix.size(), dot - Prefix.size()) : "";
    *Field = Key.substr(dot + 1);
    uint16_t segment = 0;
    uint8_t bus = 0;
    uint8_t device = 0;
    uint8_t function = 0;
    if (Address->empty() || !ParsePciAddress(*Address, &segment, &bus, &device, &function)) {
        return nullptr;
    }
    const SimFunction* target = Host.FindFunction(segment, bus, device, function);
    // A function that exists but belongs to another family is treated like a missing one, which is
    // why callers say "no module-7 device" and not "no device".
    if (target == nullptr || !Belongs(*target)) {
        return nullptr;
    }
    // The result is a reference into Host turned into a pointer, not a copy, so the caller's
    // changes land in the host. It may be another function than the one addressed: for function 1
    // of an adapter the caller gets the lead. The pointer is invalid once Host.Functions grows or
    // shrinks.
    return const_cast<SimFunction*>(&AdapterLead(Host, *target, Belongs));
}

// One uvo.ADDR.KEY of set: a module-7 function's firmware knobs.
bool ApplyUvoSetting(SimHost& Host, const std::string& Key, const std::string& Value, std::string* Reason)
{
    auto badValue = [&](const char* Expected) {
        *Reason = "bad value \"" + Value + "\" for " + Key + " (expected " + Expected + ")";
        return false;
    };
    std::string address;
    std::string field;
    // The target is the adapter's lead, so setting a knob through any of the adapter's functions
    // changes the same description. The address keeps what the user typed, which the cable key
    // needs.
    SimFunction* target = FamilyKeyTarget(Host, Key, "uvo.", IsUvoFunction, &address, &field);
    if (target == nullptr) {
        *Reason = "no module-7 device at \"" + address + "\" in " + Key;
        return false;
    }
    SimUvoDescription& uvo = target->Uvo;
    // A description that was never set up is first filled with the defaults for the device ID.
    // Without this step, changing one knob would leave every other field at the struct's plain
    // initial value instead of the device's own.
    if (!uvo.Present) {
        uvo = UvoDefaultDescription(target->DeviceId);
    }
    // Two groups of knobs have their own parsers, which also write the reason. They are tried
    // before the names below, so a name one of those parsers claims cannot be reused further down.
    if (SimUvoIsPipelineKnob(field) || SimUvoIsNvmKnob(field)) {
        // The knobs are the adapter's: its lead function's description holds them.
        SimUvoDescription& lead = const_cast<SimFunction&>(UvoAdapterLead(Host, *target)).Uvo;
        if (!lead.Present) {
            lead = UvoDefaultDescription(target->DeviceId);
        }
        // The parser's reason names only the field and value, so the full key is appended to it
        // afterwards. The conditional picks the parser, and each side is negated so that the
        // branch body is the failure path for both.
        if (SimUvoIsPipelineKnob(field) ? !SimUvoApplyPipelineKnob(lead.Pipeline, field, Value, Reason)
                                        : !SimUvoApplyNvmKnob(lead.Nvm, field, Value, Reason)) {
            *Reason += " in " + Key;
            return false;
        }
        return true;
    }
    bool flag = false;
    uint64_t number = 0;
    // Switches are looked up by name first, and one assignment serves them all. Note the sense of
    // tx_balancing_capable: it is a capability and normally on, so show reports its absence, while
    // the others are reported when they are on.
    bool* flagTarget = field == "update_pending_nvm"        ? &uvo.UpdatePendingNvm
                       : field == "update_pending_orom"     ? &uvo.UpdatePendingOrom
                       : field == "update_pending_netlist"  ? &uvo.UpdatePendingNetlist
                       : field == "recovery_mode"           ? &uvo.RecoveryMode
                       : field == "inconsistent_options"    ? &uvo.InconsistentOptions
                       : field == "invalid_active_option"   ? &uvo.InvalidActiveOption
                       : field == "tx_balancing_capable"    ? &uvo.TxBalancingCapable
                       : field == "rx_never_enables"        ? &uvo.RxNeverEnables
                       : field == "vlan_tags_always_taken"  ? &uvo.VlanTagsAlwaysTaken
                       : field == "counters_near_wrap"      ? &uvo.CountersNearWrap
                       : field == "strict_modules"          ? &uvo.StrictModules
                       : field == "gnss_short_rf"           ? &uvo.GnssShortRf
                       : field == "dpll_unlocked"           ? &uvo.DpllUnlocked
                       : field == "no_module"               ? &uvo.NoModule
                       : field == "cause_held"              ? &uvo.CauseHeld
                                                            : nullptr;
    if (flagTarget != nullptr) {
        return ParseFlag(Value, &flag) ? (*flagTarget = flag, true) : badValue("0 or 1");
    }
    if (field == "cable") {
        // The port's own cable (the other keys are the adapter's lead function's), on the
        // shared wire between two module-7 ports.
        SimFunction* port = nullptr;
        // The lead function in target is not enough here, because a cable belongs to one port. The
        // search goes by the address text as typed and leaves port null when nothing matches,
        // which ends in the bad-value message.
        for (SimFunction& function : Host.Functions) {
            port = function.Address() == address ? &function : port;
        }
        // IsUvoFunction is passed along so that the far end has to be a module-7 function as well.
        // The wire.ADDR.cable key is the one that joins ports of any family.
        return port != nullptr && SimWirePlug(Host, *port, Value, IsUvoFunction)
                   ? true
                   : badValue("the address of another module-7 function or none");
    }
    // The parser writes into the description directly and its result decides between success and
    // the message. The same form is used for api_version below.
    if (field == "media") {
        return SimUvoParseMedia(Value, &uvo.Media) ? true : badValue("da, fiber, copper or backplane");
    }
    if (field == "api_version") {
        return ParseVersion(Value, &uvo.ApiVersion) ? true : badValue("MAJOR.MINOR.PATCH");
    }
    // The upper limit comes from a shared constant, while the message spells it out as 1000000.
    // Changing the constant means changing the text here and in SetKeys.
    if (field == "firmware_reply_us") {
        return ParseCount(Value, UvoFirmwareReplyMicrosecondsMax, &number)
                   ? (uvo.FirmwareReplyMicroseconds = static_cast<uint32_t>(number), true)
                   : badValue("microseconds from 0 to 1000000");
    }
    if (field == "module_identifier") {
        return ParseUnsigned(Value, UINT8_MAX, true, &number)
                   ? (uvo.ModuleIdentifier = static_cast<uint8_t>(number), true)
                   : badValue("a byte (0 to 0xFF)");
    }
    // A mask, not a bit number: each 1 bit is a cause that will be lost, so 0 switches the fault
    // off.
    if (field == "cause_bits_lost") {
        return ParseUnsigned(Value, UINT32_MAX, true, &number)
                   ? (uvo.CauseBitsLost = static_cast<uint32_t>(number), true)
                   : badValue("a 32-bit mask of cause bits");
    }
    // 0x7FFFFC is the last 4-byte register below 0x800000 (8 MB), and the remainder test rejects
    // offsets between registers, such as 0x1002. Offset 0 is taken as "none" and so cannot itself
    // be chosen as the wrong register.
    if (field == "wrong_register") {
        return ParseUnsigned(Value, 0x7FFFFC, true, &number) && number % 4 == 0
                   ? (uvo.WrongRegister = static_cast<uint32_t>(number), true)
                   : badValue("a register offset (a multiple of 4 below 0x800000) or 0");
    }
    // Seven is the largest value of a three-bit field, and the cast to 8 bits follows from that
    // limit. The default is 1, which show leaves out.
    if (field == "completion_type") {
        return ParseCount(Value, 7, &number) ? (uvo.CompletionType = static_cast<uint8_t>(number), true)
                                              : badValue("0 to 7");
    }
    if (field == "nvm_write_failures") {
        return ParseCount(Value, UINT32_MAX, &number) ? (uvo.NvmWriteFailures = static_cast<uint32_t>(number), true)
                                                       : badValue("a count");
    }
    if (field == "external_phy") {
        // 0 already means "no PHY", so 0xFF serves as the marker for a value that is none of the
        // three. The values are compared as text, so 0x31 must be written exactly that way.
        const uint8_t part = Value == "none" ? 0 : Value == "0x31" ? SimPhyPartSbus : Value == "0x32" ? SimPhyPartNvr : 0xFF;
        if (part == 0xFF) {
            return badValue("none, 0x31 or 0x32");
        }
        // Naming the part that is already fitted changes nothing, so faults set on it survive.
        // Only a change of part clears the description, because the state of one kind means
        // nothing to the other.
        if (part != uvo.ExternalPhy.PartNumber) {
            uvo.ExternalPhy = SimUvoExternalPhy{};  // a part of another kind starts from its own defaults
            uvo.ExternalPhy.PartNumber = part;
        }
        return true;
    }
    if (field == "phy_stuck") {
        SimUvoExternalPhy& phy = uvo.ExternalPhy;
        // The two parts keep their stuck flag in different places, so without a part there is no
        // field to set. The key order on the command line therefore matters: external_phy has to
        // come first, either in the same command or an earlier one.
        if (phy.PartNumber == 0) {
            *Reason = "no external PHY on " + address + " for " + Key + " (set uvo." + address + ".external_phy first)";
            return false;
        }
        // A reference to the flag of whichever part is fitted. Because external_phy resets the
        // description on a change of part, the flag has to be set again after the part is
        // exchanged.
        bool& stuck = phy.PartNumber == SimPhyPartNvr ? phy.Nvr.CommandsStuck : phy.Sbus.SbusStuck;
        return ParseFlag(Value, &flag) ? (stuck = flag, true) : badValue("0 or 1");
    }
    if (field == "power_loss_after") {
        // badValue runs only when the parser returned false, and its own false then becomes the
        // result. This gives the same effect as the conditional form used for the other keys.
        return ParsePowerLoss(Value, &uvo.PowerLossArmed, &uvo.PowerLossAfter) || badValue("a count or off");
    }
    *Reason = "unknown key \"" + Key + "\" (see vornsim --help)";
    return false;
}

// "ID:NAME:PFS,...": the link modes a module-5 board's metadata lists (a name holds no ',' or ':').
bool ParseQorvLinkModes(std::string_view Text, std::vector<SimQorvLinkMode>* Modes)
{
    // The list is built aside and moved into *Modes at the end, so an error in the third entry
    // does not leave the board with the first two.
    std::vector<SimQorvLinkMode> modes;
    // The loop has no condition and ends by the break after the last entry or by a return. A
    // trailing comma yields one more, empty entry, which has no colon and is refused.
    for (size_t start = 0;;) {
        const size_t end = Text.find(',', start);
        // Without a further comma the length is npos, which substr takes as "to the end of the
        // text".
        const std::string_view entry = Text.substr(start, end == std::string_view::npos ? end : end - start);
        // For "0x12:abc:2" the first colon is at 4 and the last at 8. The ID is the text before 4,
        // the name is the 3 characters from 5, and the PF count is what follows 8.
        const size_t first = entry.find(':');
        const size_t second = entry.rfind(':');
        uint64_t id = 0;
        uint64_t pfs = 0;
        // First and last colon are equal when there is just one, so the PF count would be missing.
        // The size test runs before the entry is added and so refuses the first entry beyond the
        // limit. The PF count is tested for 0 separately, because the number parser accepts it.
        if (first == std::string_view::npos || first == second || modes.size() == QorvLinkModesMax ||
            !ParseUnsigned(entry.substr(0, first), UINT16_MAX, true, &id) ||
            !ParseUnsigned(entry.substr(second + 1), QorvPortsMax, false, &pfs) || pfs == 0) {
            return false;
        }
        const std::string_view name = entry.substr(first + 1, second - first - 1);
        // The name must not be empty and has to pass the printable-line check with its length
        // limit, since show prints it between quotes on a single line.
        if (name.empty() || !IsPrintableLine(name, QorvLinkModeNameMax)) {
            return false;
        }
        // The casts lose nothing: the ID was limited to 16 bits, and the PF count to QorvPortsMax,
        // the same limit that the ports key stores in 8 bits.
        modes.push_back({static_cast<uint16_t>(id), std::string(name), static_cast<uint8_t>(pfs)});
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    *Modes = std::move(modes);
    return true;
}

// One qorv.ADDR.KEY of set: a module-5 adapter's board and firmware knobs.
bool ApplyQorvSetting(SimHost& Host, const std::string& Key, const std::string& Value, std::string* Reason)
{
    auto badValue = [&](const char* Expected) {
        *Reason = "bad value \"" + Value + "\" for " + Key + " (expected " + Expected + ")";
        return false;
    };
    std::string address;
    std::string field;
    SimFunction* target = FamilyKeyTarget(Host, Key, "qorv.", IsQorvFunction, &address, &field);
    if (target == nullptr) {
        *Reason = "no module-5 device at \"" + address + "\" in " + Key;
        return false;
    }
    // A cable belongs to the addressed port and not to the adapter, so the function is looked up
    // again by its own address in place of the lead. This runs before the description is marked
    // present, because plugging a cable does not change the board.
    if (field == "cable") {
        std::string expected;
        uint16_t segment = 0;
        uint8_t bus = 0, device = 0, function = 0;
        // The result is not checked, since FamilyKeyTarget has already parsed this same address
        // successfully to find the target.
        ParsePciAddress(address, &segment, &bus, &device, &function);
        SimFunction* port = const_cast<SimFunction*>(Host.FindFunction(segment, bus, device, function));
        // SimQorvPlugCable fills in what it would have accepted, and that text becomes the
        // "expected" part of the message. When port is null it is not called and the text stays
        // empty.
        return port != nullptr && SimQorvPlugCable(Host, *port, Value, &expected) ? true : badValue(expected.c_str());
    }
    SimQorvDescription& qorv = target->Qorv;
    // Marks the description as one that counts from now on. It is set before the value is checked,
    // which does no harm because a bad value makes Set drop the whole in-memory host.
    qorv.Present = true;
    bool flag = false;
    uint64_t number = 0;
    // Board switches and the port's link switches share this lookup, the latter reached through
    // qorv.Link. Some of them, such as flat_nvm and preservation_rules, also shape the stored
    // image, and those have to be compared in QorvSameImage so that a change makes a new NVM.
    bool* flagTarget = field == "blank_nvm"        ? &qorv.BlankNvm
                       : field == "debug_firmware" ? &qorv.DebugFirmware
                       : field == "transition_firmware" ? &qorv.TransitionFirmware
                       : field == "rearrange_stuck" ? &qorv.RearrangeStuck
                       : field == "no_backpressure" ? &qorv.NoBackpressure
                       : field == "backpressure_stuck" ? &qorv.BackpressureStuck
                       : field == "phy_alarm_broken" ? &qorv.Link.PhyAlarmBroken
                       : field == "phy_debug_refused" ? &qorv.Link.PhyDebugRefused
                       : field == "flat_nvm" ? &qorv.FlatNvm
                       : field == "preservation_rules" ? &qorv.PreservationRules
                       : field == "security_check_disabled" ? &qorv.SecurityCheckDisabled
                       : field == "timer_frozen"   ? &qorv.TimerFrozen
                       : field == "shadow_ram_flip" ? &qorv.ShadowRamBankFlip
                       : field == "aq_echo_silent" ? &qorv.AqEchoSilent
                       : field == "flash_exposed"  ? &qorv.FlashExposed
                       : field == "npar" ? &qorv.Npar
                       : field == "flex10" ? &qorv.Flex10
                       : field == "flex10_device_only" ? &qorv.Flex10DeviceOnly
                       : field == "no_link_mode_element" ? &qorv.NoLinkModeElement
                       : field == "no_link_mode_super_feature" ? &qorv.NoLinkModeSuperFeature
                       : field == "link_down" ? &qorv.Link.Down
                       : field == "no_media" ? &qorv.Link.NoMedia
                       : field == "mdio_stuck" ? &qorv.Link.MdioStuck
                       : field == "phy_stuck" ? &qorv.Link.PhyStuck
                       : field == "sideband_error" ? &qorv.Link.SidebandError
                       : field == "i2c_refused" ? &qorv.Link.I2cRefused
                       : field == "i2c_rejected" ? &qorv.Link.I2cRejected
                       : field == "phy_checksum_bad" ? &qorv.Link.PhyChecksumBad
                       : field == "empty_switch" ? &qorv.EmptySwitch
                       : field == "core_reset_stuck" ? &qorv.CoreResetStuck
                       : field == "dump_stuck" ? &qorv.DumpStuck
                                                   : nullptr;
    // Two numbers kept as a pair, major first. The lookup is done here and used further down, so
    // that both version keys share one parser.
    std::array<uint16_t, 2>* versionTarget = field == "api_version" ? &qorv.ApiVersion
                                             : field == "fw_version" ? &qorv.FirmwareVersion
                                                                     : nullptr;
    if (flagTarget != nullptr) {
        return ParseFlag(Value, &flag) ? (*flagTarget = flag, true) : badValue("0 or 1");
    }
    if (field == "flash_size") {
        // The shift by 20 turns megabytes into bytes: 4M becomes 4194304. 0 is no legal size and
        // marks a value that matched none of the three.
        const uint32_t size = Value == "2M" ? 2u << 20 : Value == "4M" ? 4u << 20 : Value == "8M" ? 8u << 20 : 0;
        return size != 0 ? (qorv.FlashSize = size, true) : badValue("2M, 4M or 8M");
    }
    if (versionTarget != nullptr) {
        // Splits at the first point, so "6.1" gives 6 and 1. A second point stays in the minor
        // part and makes the number parser refuse it. Both parts are written together after both
        // have parsed.
        const size_t point = Value.find('.');
        uint64_t minor = 0;
        if (point == std::string::npos || !ParseCount(Value.substr(0, point), UINT16_MAX, &number) ||
            !ParseCount(Value.substr(point + 1), UINT16_MAX, &minor)) {
            return badValue("MAJOR.MINOR");
        }
        *versionTarget = {static_cast<uint16_t>(number), static_cast<uint16_t>(minor)};
        return true;
    }
    if (field == "read_only_words") {
        std::vector<uint16_t> words;
        // The condition never changes while the loop runs: it only skips the loop for "none",
        // which leaves the list empty. For a list the exits are the break after the last word and
        // the return on a bad one.
        for (size_t start = 0; Value != "none";) {
            const size_t end = Value.find(',', start);
            // The size is tested before parsing, so the first word beyond the limit is refused
            // even when the number itself is fine. The largest word index is one less than the
            // number of Shadow RAM words.
            if (words.size() == QorvReadOnlyWordsMax ||
                !ParseUnsigned(std::string_view(Value).substr(start, end == std::string::npos ? end : end - start),
                               QorvShadowRamWordsMax - 1, true, &number)) {
                return badValue("up to 16 Shadow RAM words or none");
            }
            words.push_back(static_cast<uint16_t>(number));
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
        // The new list replaces the old one; words from an earlier command are not kept unless
        // they are named again.
        qorv.ReadOnlyWords = std::move(words);
        return true;
    }
    if (field == "ports") {
        // ParseCount has no lower limit, so 0 ports is ruled out by the second test.
        return ParseCount(Value, QorvPortsMax, &number) && number != 0
                   ? (qorv.Ports = static_cast<uint8_t>(number), true)
                   : badValue("a port count from 1 to 4");
    }
    if (field == "mdio_mode") {
        return ParseCount(Value, UINT8_MAX, &number) ? (qorv.MdioMode = static_cast<uint8_t>(number), true)
                                                      : badValue("a mode from 0 to 255");
    }
    if (field == "phy_type") {
        return ParseCount(Value, UINT8_MAX, &number) ? (qorv.Link.PhyType = static_cast<uint8_t>(number), true)
                                                      : badValue("a PHY type from 0 to 255");
    }
    if (field == "external_phy") {
        // Here the number is compared and not its text, so 49 is the same as 0x31. Changing the
        // part does not reset the other link faults, unlike the module-7 key of the same name.
        const bool known = ParseUnsigned(Value, UINT8_MAX, true, &number) &&
                           (number == 0 || number == SimPhyPartSbus || number == SimPhyPartNvr ||
                            number == SimPhyPartMailbox || number == SimPhyPartProcessorMemory);
        return known ? (qorv.Link.ExternalPhy = static_cast<uint8_t>(number), true)
                     : badValue("0, 0x31, 0x32, 0x33 or 0x34");
    }
    if (field == "phy_ports") {
        // 0xF covers four ports, one bit each: 0x5 means ports 0 and 2 carry the storage.
        return ParseUnsigned(Value, 0xF, true, &number) ? (qorv.Link.PhyPorts = static_cast<uint8_t>(number), true)
                                                        : badValue("a mask of PHY ports from 0 to 0xf");
    }
    if (field == "recovery_state") {
        return ParseCount(Value, UINT8_MAX, &number) ? (qorv.RecoveryState = static_cast<uint8_t>(number), true)
                                                      : badValue("a state from 0 to 255");
    }
    // Three keys take a 16-bit word. Two are plain fields reached by pointer; feature_pointer is
    // an optional value, so it has no address to take until a value exists, and it is created in
    // the assignment below.
    uint16_t* wordTarget = field == "link_mode" ? &qorv.LinkMode : field == "structure_version" ? &qorv.StructureVersion
                                                                                                   : nullptr;
    if (wordTarget != nullptr || field == "feature_pointer") {
        if (!ParseUnsigned(Value, UINT16_MAX, true, &number)) {
            return badValue("a 16-bit number");
        }
        (wordTarget != nullptr ? *wordTarget : qorv.FeaturePointer.emplace()) = static_cast<uint16_t>(number);
        return true;
    }
    if (field == "hostile_metadata") {
        // The name is checked against the list of known variants and then stored as text, "none"
        // included. The message repeats the names by hand, so a new variant has to be added in
        // both places.
        if (std::find(std::begin(QorvHostileMetadataNames), std::end(QorvHostileMetadataNames), Value) ==
            std::end(QorvHostileMetadataNames)) {
            return badValue("none, option_count, name_length or control_bytes");
        }
        qorv.HostileMetadata = Value;
        return true;
    }
    if (field == "link_modes") {
        // The parser does not say which entry was wrong, so the message describes the whole form.
        // On failure the board keeps its earlier list.
        return ParseQorvLinkModes(Value, &qorv.LinkModes) ? true
                                                          : badValue("ID:NAME:PFS,... with 1 to 16 modes of 1 to 4 PFs");
    }
    if (field == "power_loss_after") {
        return ParsePowerLoss(Value, &qorv.PowerLossArmed, &qorv.PowerLossAfter) || badValue("a count or off");
    }
    if (field == "nvm_write_failures") {
        return ParseCount(Value, UINT32_MAX, &number) ? (qorv.NvmWriteFailures = static_cast<uint32_t>(number), true)
                                                      : badValue("a count");
    }
    if (field == "autoload_mismatches") {
        return ParseCount(Value, UINT32_MAX, &number) ? (qorv.AutoLoadMismatches = static_cast<uint32_t>(number), true)
                                                       : badValue("a count");
    }
    if (field == "msix_vectors") {
        // Zero is ruled out separately because a table needs at least one vector. 2048 is the most
        // a PCI MSI-X capability can describe, as it stores the size less one in 11 bits.
        return ParseCount(Value, 2048, &number) && number != 0
                   ? (qorv.MsixVectors = static_cast<uint16_t>(number), true)
                   : badValue("a table size from 1 to 2048");
    }
    if (field == "nvm_holder_ms") {
        return ParseCount(Value, QorvNvmHolderMsMax, &number) ? (qorv.NvmHolderMs = static_cast<uint32_t>(number), true)
                                                               : badValue("milliseconds from 0 to 3600000");
    }
    if (field == "loopback") {
        return ParseCount(Value, QorvLoopbackMax, &number) ? (qorv.Loopback = static_cast<uint8_t>(number), true)
                                                            : badValue("0, 1, 2 or 3");
    }
    // Both fields are optional and name one queue each, so queue 0 can be chosen and is different
    // from "no queue". There is no value here that clears the choice again.
    std::optional<uint32_t>* queueTarget = field == "queue_never_up"     ? &qorv.QueueNeverUp
                                           : field == "queue_never_down" ? &qorv.QueueNeverDown
                                                                         : nullptr;
    if (queueTarget != nullptr) {
        // Queues count from 0, so the largest index is one below their number.
        return ParseCount(Value, QORV_LAN_QUEUES - 1, &number) ? (*queueTarget = static_cast<uint32_t>(number), true)
                                                               : badValue("a queue from 0 to 1535");
    }
    if (field == "pe_doorbell") {
        // Off removes the override and leaves the register bits to the board's own default, while
        // 0 is an override in its own right.
        if (Value == "off") {
            qorv.Pe.Doorbell.reset();
            return true;
        }
        return ParseCount(Value, QorvPeDoorbellMax, &number) ? (qorv.Pe.Doorbell = static_cast<uint8_t>(number), true)
                                                              : badValue("0 to 3 or off");
    }
    std::optional<uint32_t>* limitTarget = field == "pe_sd_max" ? &qorv.Pe.SdMax
                                           : field == "pe_qp_max" ? &qorv.Pe.QpMax
                                                                  : nullptr;
    if (limitTarget != nullptr) {
        // The two limits share the code but not their range, so the range and the text of the
        // message are both picked by which field was found. The numbers in the texts, 16383 and
        // 524287, stand for the two constants and have to follow them.
        const uint64_t limit = limitTarget == &qorv.Pe.SdMax ? QorvPeSdMaxLimit : QorvPeQpMaxLimit;
        if (Value == "off") {
            limitTarget->reset();
            return true;
        }
        return ParseCount(Value, limit, &number) ? (*limitTarget = static_cast<uint32_t>(number), true)
                                                 : badValue(limit == QorvPeSdMaxLimit ? "0 to 16383 or off"
                                                                                      : "0 to 524287 or off");
    }
    if (field == "pe") {
        // The key states whether the engine is on, but the field states that it is off, so "0"
        // stores true. The default, an engine that runs, is then simply false.
        return Value == "0" || Value == "1" ? (qorv.Pe.Disabled = Value == "0", true) : badValue("0 or 1");
    }
    if (field == "pe_unmappable") {
        return Value == "0" || Value == "1" ? (qorv.Pe.Unmappable = Value == "1", true) : badValue("0 or 1");
    }
    if (field == "pe_latency_us") {
        return ParseCount(Value, QorvPeLatencyMaxUs, &number) ? (qorv.Pe.LatencyUs = static_cast<uint32_t>(number), true)
                                                               : badValue("microseconds from 0 to 10000000");
    }
    if (field == "bit_lost_register") {
        // 0x3FFFFC is the last register below 0x400000 (4 MB), and offsets have to lie on a 4-byte
        // boundary. The field is optional, so register 0 is a real choice here.
        return ParseCount(Value, 0x3FFFFC, &number) && number % 4 == 0
                   ? (qorv.BitLostRegister = static_cast<uint32_t>(number), true)
                   : badValue("a register offset below 0x400000, a multiple of 4");
    }
    *Reason = "unknown key \"" + Key + "\" (see vornsim --help)";
    return false;
}

// One FAMILY.ADDR.KEY of set: a module-0 or module-3 function's fault knobs, each the
// function's own.
// The module-3 port's module, PHY and link speed; false for a value the key does not take.
bool ApplyTolvaPortSetting(SimNicFaults& Faults, const std::string& Field, const std::string& Value)
{
    // Called by ApplyNicSetting for exactly four fields: module, phy, phy_address and link_speed.
    // The first three are tested by name and whatever is left is taken as link_speed, so a fifth
    // field sent here without its own test would set the speed.
    uint64_t number = 0;
    if (Field == "module") {
        // The word is looked up only to see that it names a known kind; the text is what gets
        // stored. "absent" and, for the PHY, "none" are not kinds and are let through by name.
        return Value == "absent" || SimModuleKindOf(Value) != nullptr ? (Faults.Module = Value, true) : false;
    }
    if (Field == "phy") {
        return Value == "none" || SimMdioPhyKindOf(Value) != nullptr ? (Faults.Phy = Value, true) : false;
    }
    if (Field == "phy_address") {
        // Management-interface addresses have five bits, which gives 0 to 31.
        return ParseCount(Value, 31, &number) ? (Faults.PhyAddress = static_cast<uint8_t>(number), true) : false;
    }
    // The range check alone would let 500 through, so the four allowed speeds are listed. 0 stands
    // for "no forced speed".
    const bool speed = ParseCount(Value, 10000, &number) &&
                       (number == 0 || number == 100 || number == 1000 || number == 10000);
    return speed ? (Faults.LinkSpeed = static_cast<uint32_t>(number), true) : false;
}

// gemra.lpc_bridge: the client chipset's LPC bridge beside the chipset LANs, added (or its
// device ID changed) or taken away.
bool ApplyLpcBridgeSetting(SimHost& Host, const std::string& Key, const std::string& Value, std::string* Reason)
{
    // The bridge is recognised by what it is and not by its address. At most one is expected, and
    // the first found is the one changed or removed.
    const auto bridge = std::find_if(Host.Functions.begin(), Host.Functions.end(), GemraIsLpcBridge);
    if (Value == "none") {
        // Removing a bridge that is not there counts as success. Erasing moves the later functions
        // down by one place, so no pointer or reference into Host.Functions may be kept across
        // this call.
        if (bridge != Host.Functions.end()) {
            Host.Functions.erase(bridge);
        }
        return true;
    }
    uint64_t id = 0;
    // A throwaway function with the right vendor and the requested device ID lets GemraIsLpcBridge
    // make the decision, so the list of known bridges is kept in one place. A value that does not
    // parse leaves the default device ID, which that same test has to refuse.
    SimFunction probe;
    probe.VendorId = GEMRA_LPC_VENDOR;
    if (ParseUnsigned(Value, UINT16_MAX, true, &id)) {
        probe.DeviceId = static_cast<uint16_t>(id);
    }
    if (!GemraIsLpcBridge(probe)) {
        *Reason = "bad value \"" + Value + "\" for " + Key + " (expected an LPC bridge's device ID or none)";
        return false;
    }
    // An existing bridge keeps its other settings, such as the values lpc_base and vscc stored in
    // it, and only changes its device ID.
    if (bridge != Host.Functions.end()) {
        bridge->DeviceId = probe.DeviceId;
        return true;
    }
    // No bridge was found above, so whatever sits at device 0x1F, function 0 of bus 0 is something
    // else, and two functions may not share one location.
    if (Host.FindFunction(0, 0, 0x1F, 0) != nullptr) {
        *Reason = std::string("0000:00:1f.0 is taken: no room for the LPC bridge in ") + Key;
        return false;
    }
    GemraAddLpcBridge(Host, probe.DeviceId);
    return true;
}

// Handles every key of both families as a series of special cases, tried from top to bottom, with
// the plain switches last. Each case that succeeds also sets Present on the faults.
// FamilyKeyTarget is not used, because here the settings belong to the addressed function and not
// to its adapter's lead.
bool ApplyNicSetting(SimHost& Host, const NicFamily& Family, const std::string& Key, const std::string& Value,
                     std::string* Reason)
{
    const size_t dot = Key.rfind('.');
    const std::string address = dot > Family.Prefix.size() ? Key.substr(Family.Prefix.size(), dot - Family.Prefix.size()) : "";
    const std::string field = Key.substr(dot + 1);
    uint16_t segment = 0;
    uint8_t bus = 0;
    uint8_t device = 0;
    uint8_t number = 0;
    // An address that does not parse and one with no function behind it both give null and share
    // the messages below.
    const SimFunction* found = ParsePciAddress(address, &segment, &bus, &device, &number)
                                   ? Host.FindFunction(segment, bus, device, number)
                                   : nullptr;
    // These two keys address the LPC bridge, which is not a LAN function and would fail the family
    // test below, so they are dealt with first. The bridge keeps them in its own Gemra faults, the
    // place where Show reads them.
    const bool bridgeKnob = Family.HasPhy && (field == "lpc_base" || field == "vscc");
    if (bridgeKnob) {
        if (found == nullptr || !GemraIsLpcBridge(*found)) {
            *Reason = "no LPC bridge at \"" + address + "\" in " + Key;
            return false;
        }
        uint64_t number = 0;
        if (!ParseUnsigned(Value, UINT32_MAX, true, &number)) {
            *Reason = "bad value \"" + Value + "\" for " + Key + " (expected a 32-bit number)";
            return false;
        }
        SimNicFaults& bridge = const_cast<SimFunction*>(found)->Gemra;
        (field == "lpc_base" ? bridge.GemraLpcBase : bridge.GemraVscc) = static_cast<uint32_t>(number);
        bridge.Present = true;
        return true;
    }
    // Past this point the function is known to exist and to be of the family that the prefix
    // names.
    if (found == nullptr || !Family.Belongs(*found)) {
        *Reason = std::string("no ") + Family.Module + " device at \"" + address + "\" in " + Key;
        return false;
    }
    // Reaches the family's own faults through the row's pointer to member: for "tolva." that is
    // found->Tolva, for "gemra." found->Gemra. The cast only removes the const that FindFunction
    // adds.
    SimNicFaults& faults = const_cast<SimFunction*>(found)->*Family.Faults;
    if (field == "vf_reset_reply" && Family.HasPhy) {
        if (!SimParseVfResetReply(Value, &faults.VfResetReply)) {
            *Reason = "bad value \"" + Value + "\" for " + Key + " (expected ack, nack, none or stuck)";
            return false;
        }
        faults.Present = true;
        return true;
    }
    // For module 0 the kind is chosen by name, including having no EEPROM at all. Module 3 stores
    // into the same field through eeprom_address_bits, with just two kinds to choose from.
    if (field == "eeprom" && Family.HasPhy) {
        if (!SimParseEepromKind(Value, &faults.Eeprom)) {
            *Reason = "bad value \"" + Value + "\" for " + Key + " (expected spi16, spi8, microwire6, microwire8 or none)";
            return false;
        }
        faults.Present = true;
        return true;
    }
    // Four settings with one shared message that points to the help, as their lists of allowed
    // words are too long for one line.
    if (Family.HasHostInterface && (field == "module" || field == "phy" || field == "phy_address" ||
                                    field == "link_speed")) {
        if (!ApplyTolvaPortSetting(faults, field, Value)) {
            *Reason = "bad value \"" + Value + "\" for " + Key + " (see vornsim --help)";
            return false;
        }
        faults.Present = true;
        return true;
    }
    // A module-3 power_loss_after does not stop here, because HasPhy is false for that family. It
    // goes on to ApplyPesvoKnob further down.
    if (field == "power_loss_after" && Family.HasPhy) {
        if (!ParsePowerLoss(Value, &faults.PowerLossArmed, &faults.PowerLossAfter)) {
            *Reason = "bad value \"" + Value + "\" for " + Key + " (expected a count or off)";
            return false;
        }
        faults.Present = true;
        return true;
    }
    if (field == "lock_losses" && Family.HasPhy) {
        char* end = nullptr;
        const unsigned long losses = std::strtoul(Value.c_str(), &end, 10);
        // strtoul returns 0 for an empty text and stops at the first character that is no digit,
        // so both cases have to be tested: *end must be the closing zero. Without them "" and
        // "12x" would pass as 0 and 12.
        if (Value.empty() || *end != '\0' || losses > 255) {
            *Reason = "bad value \"" + Value + "\" for " + Key + " (expected 0 to 255)";
            return false;
        }
        faults.LockLosses = static_cast<uint8_t>(losses);
        faults.Present = true;
        return true;
    }
    if (field == "phy_id" && Family.HasPhy) {
        uint64_t id = 0;
        if (!ParseUnsigned(Value, UINT32_MAX, true, &id)) {
            *Reason = "bad value \"" + Value + "\" for " + Key + " (expected a 32-bit PHY identifier)";
            return false;
        }
        faults.PhyId = static_cast<uint32_t>(id);
        faults.Present = true;
        return true;
    }
    if (field == "partner_speed" && Family.HasPhy) {
        if (Value != "10" && Value != "100" && Value != "1000") {
            *Reason = "bad value \"" + Value + "\" for " + Key + " (expected 10, 100 or 1000)";
            return false;
        }
        // 1000 is the fastest choice and also the default, so it is stored as 0. PrintNicFunction
        // lists the speed only when it is not 0, and a port put back to 1000 therefore disappears
        // from the faults again.
        faults.PartnerSpeed = Value == "1000" ? 0 : static_cast<uint32_t>(std::stoul(Value));
        faults.Present = true;
        return true;
    }
    if (field == "sfp_module" && Family.HasPhy) {
        // "absent" is accepted as a name like the module kinds. An empty string is not offered by
        // the key's message; it is the untouched state that show leaves out.
        if (!GemraSfpModuleKnown(Value)) {
            *Reason = "bad value \"" + Value + "\" for " + Key + " (expected sx, lx, sff, fx, t, unknown, gbic or absent)";
            return false;
        }
        faults.SfpModule = Value;
        faults.Present = true;
        return true;
    }
    if (field == "flash_profile" && Family.HasPhy) {
        uint64_t number = 0;
        if (!ParseUnsigned(Value, 26, false, &number)) {
            *Reason = "bad value \"" + Value + "\" for " + Key + " (expected 0 to 26)";
            return false;
        }
        faults.FlashProfile = static_cast<uint8_t>(number);
        faults.Present = true;
        return true;
    }
    if (field == "host_interface_hangs_after" && Family.HasPhy) {
        uint64_t number = 0;
        if (!ParseUnsigned(Value, UINT32_MAX, false, &number)) {
            *Reason = "bad value \"" + Value + "\" for " + Key + " (expected 0 to 4294967295)";
            return false;
        }
        faults.GemraHostInterfaceHangsAfter = static_cast<uint32_t>(number);
        faults.Present = true;
        return true;
    }
    if (field == "qav_stalled_queues" && Family.HasPhy) {
        uint64_t number = 0;
        // Bit q stands for queue q, so 5 (binary 0101) stalls queues 0 and 2, and 15 stalls all
        // four.
        if (!ParseUnsigned(Value, 15, false, &number)) {
            *Reason = "bad value \"" + Value + "\" for " + Key + " (expected 0 to 15)";
            return false;
        }
        faults.QavStalledQueues = static_cast<uint8_t>(number);
        faults.Present = true;
        return true;
    }
    if (field == "dsp_noise" && Family.HasPhy) {
        uint64_t number = 0;
        if (!ParseUnsigned(Value, 100, false, &number)) {
            *Reason = "bad value \"" + Value + "\" for " + Key + " (expected 0 to 100)";
            return false;
        }
        faults.GemraDspNoise = static_cast<uint8_t>(number);
        faults.Present = true;
        return true;
    }
    if (field == "mac_temperature" && Family.HasPhy) {
        uint64_t number = 0;
        // 511 is the largest nine-bit number: bits 0 to 7 carry the degrees and bit 8 marks a
        // temperature below zero. The value 0 keeps the default, so it cannot be used to ask for
        // zero degrees.
        if (!ParseUnsigned(Value, 511, false, &number)) {
            *Reason = "bad value \"" + Value + "\" for " + Key + " (expected 0 to 511)";
            return false;
        }
        faults.MacTemperature = static_cast<uint16_t>(number);
        faults.Present = true;
        return true;
    }
    if ((field == "mng_mode" || field == "thermal_sensors") && Family.HasPhy) {
        // One character from 0 to 7 is all that is allowed, so the digit is converted by
        // subtracting '0' below and needs no number parser. The length test comes first, which
        // also keeps an empty value from being indexed.
        if (Value.size() != 1 || Value[0] < '0' || Value[0] > '7') {
            *Reason = "bad value \"" + Value + "\" for " + Key + " (expected 0 to 7)";
            return false;
        }
        (field == "mng_mode" ? faults.ManageabilityMode : faults.ThermalSensors) = static_cast<uint8_t>(Value[0] - '0');
        faults.Present = true;
        return true;
    }
    if (Family.HasHostInterface) {
        bool handled = false;
        std::string expected;
        // ApplyPesvoKnob has three outcomes. True means the value was stored. False with handled
        // set means the name is one of its knobs but the value is bad. False with handled clear
        // means it does not know the name, and the search goes on below.
        if (ApplyPesvoKnob(faults.Pesvo, field, Value, &handled, &expected)) {
            faults.Present = true;
            return true;
        }
        if (handled) {
            *Reason = "bad value \"" + Value + "\" for " + Key + " (expected " + expected + ")";
            return false;
        }
    }
    if (field == "stuck_register" && (Family.HasHostInterface || Family.HasPhy)) {
        uint64_t number = 0;
        // The offset is accepted as any 32-bit number, with no test for alignment. 0 switches the
        // fault off, so register 0 cannot be the stuck one.
        if (!ParseUnsigned(Value, UINT32_MAX, true, &number)) {
            *Reason = "bad value \"" + Value + "\" for " + Key + " (expected a register offset or 0)";
            return false;
        }
        faults.StuckRegister = static_cast<uint32_t>(number);
        faults.Present = true;
        return true;
    }
    if (field == "phy_fault_message" && Family.HasHostInterface) {
        uint64_t number = 0;
        if (!ParseUnsigned(Value, UINT16_MAX, true, &number)) {
            *Reason = "bad value \"" + Value + "\" for " + Key + " (expected 0 to 0xFFFF)";
            return false;
        }
        faults.PhyFaultMessage = static_cast<uint16_t>(number);
        faults.Present = true;
        return true;
    }
    if (field == "serial_link_snr" && Family.HasHostInterface) {
        uint64_t number = 0;
        // The limit is a constant, and the message builds its number from the same constant, so
        // the two cannot drift apart.
        if (!ParseUnsigned(Value, SimSerialLinkSnrMax, false, &number)) {
            *Reason = "bad value \"" + Value + "\" for " + Key + " (expected 0 to " +
                      std::to_string(SimSerialLinkSnrMax) + ")";
            return false;
        }
        faults.SerialLinkSnr = static_cast<uint32_t>(number);
        faults.Present = true;
        return true;
    }
    if (field == "eeprom_address_bits" && Family.HasHostInterface) {
        if (Value != "8" && Value != "16") {
            *Reason = "bad value \"" + Value + "\" for " + Key + " (expected 8 or 16)";
            return false;
        }
        // Written into the field that module 0 sets through its eeprom key. Spi16 is the default,
        // so in show only the 8-bit choice appears, as eeprom_address_bits=8.
        faults.Eeprom = Value == "8" ? SimEepromKind::Spi8 : SimEepromKind::Spi16;
        faults.Present = true;
        return true;
    }
    // The first three names and host_interface_stuck apply to both families and carry no family
    // test. The others need one: without it a key of the wrong family would be accepted and set a
    // flag that the device never looks at. A new switch needs its line here and an add() line in
    // PrintNicFunction to be seen.
    bool* target = field == "registers_all_ones"             ? &faults.RegistersAllOnes
                   : field == "bar_unmappable"               ? &faults.BarUnmappable
                   : field == "checksum_broken"              ? &faults.ChecksumBroken
                   : field == "phy_absent" && Family.HasPhy ? &faults.PhyAbsent
                   : field == "fw_semaphore_stuck" && Family.HasPhy ? &faults.FirmwareSemaphoreStuck
                   : field == "flash_write_protected" && Family.HasPhy ? &faults.FlashWriteProtected
                   : field == "flash_erase_stuck" && Family.HasPhy ? &faults.FlashEraseStuck
                   : field == "flsw_erase_refused" && Family.HasPhy ? &faults.FlswEraseRefused
                   : field == "flashless" && Family.HasPhy ? &faults.Flashless
                   : field == "shadow_ram_write_stuck" && Family.HasPhy ? &faults.ShadowRamWriteStuck
                   : field == "loopback_lost" && Family.HasPhy ? &faults.GemraLoopbackLost
                   : field == "bank_signature_broken" && Family.HasPhy ? &faults.BankSignatureBroken
                   : field == "fw_update_unfinished" && Family.HasPhy ? &faults.FwUpdateUnfinished
                   : field == "nvm_dump_unfinished" && Family.HasPhy ? &faults.NvmDumpUnfinished
                   : field == "flash_by_lines" && Family.HasPhy ? &faults.FlashByLines
                   : field == "fw_auth_stuck" && Family.HasPhy ? &faults.FwAuthStuck
                   : field == "fw_auth_rejects" && Family.HasPhy ? &faults.FwAuthRejects
                   : field == "otp_full" && Family.HasPhy ? &faults.OtpFull
                   : field == "otp_locked" && Family.HasPhy ? &faults.OtpLocked
                   : field == "thermal_chip_absent" && Family.HasPhy ? &faults.ThermalChipAbsent
                   : field == "link_partner_absent" && Family.HasPhy ? &faults.PartnerAbsent
                   : field == "cable_unplugged" && Family.HasPhy ? &faults.CableUnplugged
                   : field == "phy_stuck_in_reset" && Family.HasPhy ? &faults.PhyStuckInReset
                   : field == "fiber_link" && Family.HasPhy ? &faults.FiberLink
                   : field == "phy_page_stuck" && Family.HasPhy ? &faults.PhyPageStuck
                   : field == "ipsec_busy_stuck" && Family.HasPhy ? &faults.IpSecBusyStuck
                   : field == "serdes_partner_forced" && Family.HasPhy ? &faults.SerdesPartnerForced
                   : field == "serdes_invalid_symbols" && Family.HasPhy ? &faults.SerdesInvalidSymbols
                   : field == "phy_in_smbus" && Family.HasPhy ? &faults.PhyInSmbus
                   : field == "lan_init_stuck" && Family.HasPhy ? &faults.LanInitStuck
                   : field == "flash_silent" && Family.HasPhy ? &faults.FlashSilent
                   : field == "flash_shared" && Family.HasPhy ? &faults.FlashShared
                   : field == "flash_nvm_invalid" && Family.HasPhy ? &faults.FlashNvmInvalid
                   : field == "phy_hung" && Family.HasPhy ? &faults.PhyHung
                   : field == "self_test_silent" && Family.HasPhy ? &faults.SelfTestSilent
                   : field == "no_circuit_breaker" && Family.HasPhy ? &faults.GemraNoCircuitBreaker
                   : field == "circuit_breaker_deaf" && Family.HasPhy ? &faults.GemraCircuitBreakerDeaf
                   : field == "fw_reset_loop" && Family.HasPhy ? &faults.GemraFirmwareResetLoop
                   : field == "fw_clock_stopped" && Family.HasPhy ? &faults.GemraFirmwareClockStopped
                   : field == "host_interface_stuck" ? &faults.HostInterfaceStuck
                   : field == "eeprom_write_protected" && Family.HasHostInterface ? &faults.EepromWriteProtected
                   : field == "eec_misreports" && Family.HasHostInterface ? &faults.EecMisreports
                   : field == "flash_busy_stuck" && Family.HasHostInterface ? &faults.FlashBusyStuck
                   : field == "over_temperature" && Family.HasHostInterface ? &faults.OverTemperature
                   : field == "fan_failed" && Family.HasHostInterface ? &faults.FanFailed
                   : field == "shadow_bank_stuck" && Family.HasHostInterface ? &faults.ShadowBankStuck
                   : field == "partner_without_1g" && Family.HasHostInterface ? &faults.PartnerWithout1G
                   : field == "phy_nvr_stuck" && Family.HasHostInterface ? &faults.PhyNvrStuck
                   : field == "phy_flash_busy_stuck" && Family.HasHostInterface ? &faults.PhyFlashBusyStuck
                   : field == "retimer_eeprom_unloaded" && Family.HasHostInterface ? &faults.RetimerEepromUnloaded
                   : field == "retimer_reset_stuck" && Family.HasHostInterface ? &faults.RetimerResetStuck
                   : field == "pmd_control_stuck" && Family.HasHostInterface ? &faults.PmdControlStuck
                   : field == "descriptor_cache_stuck" && Family.HasHostInterface ? &faults.DescriptorCacheStuck
                   : field == "flash_id_hidden" && Family.HasHostInterface ? &faults.FlashIdHidden
                   : field == "update_any_revision" && Family.HasHostInterface ? &faults.UpdateAnyRevision
                   : field == "opt_in" && Family.HasHostInterface ? &faults.OptIn
                                                             : nullptr;
    // A switch of the other family ends here too, so "tolva.ADDR.phy_absent" is reported as an
    // unknown key and not as a bad value.
    if (target == nullptr) {
        *Reason = "unknown key \"" + Key + "\" (see vornsim --help)";
        return false;
    }
    // The value is parsed into a local flag and stored below together with Present, so a bad value
    // changes neither.
    bool flag = false;
    if (!ParseFlag(Value, &flag)) {
        *Reason = "bad value \"" + Value + "\" for " + Key + " (expected 0 or 1)";
        return false;
    }
    *target = flag;
    faults.Present = true;
    return true;
}

// A module-0 or module-3 function: its model, MAC code and station address, and the
// knobs that are on.
void PrintNicFunction(const NicFamily& Family, const SimFunction& Function, const char* Model, uint32_t MacCode)
{
    char code[16];
    // The format comes from the family row: module 3 prints its codes in hexadecimal, module 0 in
    // decimal. Either form of a 32-bit number needs at most 10 characters, so 16 bytes are enough.
    std::snprintf(code, sizeof(code), Family.MacCodeFormat, MacCode);
    std::printf("      %s %s, MAC code %s, station address %s\n", Family.Module, Model, code,
                Function.Mac.empty() ? "none" : Function.Mac.c_str());
    const SimNicFaults& faults = Function.*Family.Faults;
    std::string knobs;
    // Each knob that is on adds a space and its name, so the finished text can follow "faults:"
    // directly. The lambda copies the name at once, which allows callers to pass the c_str() of a
    // temporary string.
    auto add = [&](bool On, const char* Name) { knobs += On ? std::string(" ") + Name : ""; };
    add(faults.RegistersAllOnes, "registers_all_ones");
    add(faults.BarUnmappable, "bar_unmappable");
    add(faults.ChecksumBroken, "checksum_broken");
    add(faults.PhyAbsent, "phy_absent");
    add(faults.FirmwareSemaphoreStuck, "fw_semaphore_stuck");
    add(faults.FlashWriteProtected, "flash_write_protected");
    add(faults.FlashEraseStuck, "flash_erase_stuck");
    add(faults.FlswEraseRefused, "flsw_erase_refused");
    add(faults.Flashless, "flashless");
    add(faults.ShadowRamWriteStuck, "shadow_ram_write_stuck");
    add(faults.BankSignatureBroken, "bank_signature_broken");
    // The text with the count is built whether or not the fault is armed, and dropped when it is
    // not. The armed flag decides, not the count, because 0 is a count a user can set.
    add(faults.PowerLossArmed, ("power_loss_after=" + std::to_string(faults.PowerLossAfter)).c_str());
    add(faults.OtpFull, "otp_full");
    add(faults.OtpLocked, "otp_locked");
    add(faults.GemraLoopbackLost, "loopback_lost");
    add(faults.FwUpdateUnfinished, "fw_update_unfinished");
    add(faults.NvmDumpUnfinished, "nvm_dump_unfinished");
    add(faults.FlashByLines, "flash_by_lines");
    add(faults.FwAuthStuck, "fw_auth_stuck");
    add(faults.FwAuthRejects, "fw_auth_rejects");
    // Numeric knobs are shown only when they differ from their default, here 0, and in the same
    // name=value form that set takes.
    add(faults.ManageabilityMode != 0, (std::string("mng_mode=") + std::to_string(faults.ManageabilityMode)).c_str());
    add(faults.ThermalSensors != 0, (std::string("thermal_sensors=") + std::to_string(faults.ThermalSensors)).c_str());
    add(faults.MacTemperature != 0, (std::string("mac_temperature=") + std::to_string(faults.MacTemperature)).c_str());
    add(faults.QavStalledQueues != 0,
        (std::string("qav_stalled_queues=") + std::to_string(faults.QavStalledQueues)).c_str());
    add(faults.GemraDspNoise != 0, (std::string("dsp_noise=") + std::to_string(faults.GemraDspNoise)).c_str());
    add(faults.ThermalChipAbsent, "thermal_chip_absent");
    add(faults.PartnerAbsent, "link_partner_absent");
    add(faults.PartnerSpeed != 0, (std::string("partner_speed=") + std::to_string(faults.PartnerSpeed)).c_str());
    add(faults.CableUnplugged, "cable_unplugged");
    add(faults.PhyStuckInReset, "phy_stuck_in_reset");
    add(faults.FiberLink, "fiber_link");
    add(faults.PhyPageStuck, "phy_page_stuck");
    // The longest text is "phy_id=0x" with eight digits, 17 characters and the closing zero, so it
    // fits into 24 bytes.
    char phyId[24];
    std::snprintf(phyId, sizeof(phyId), "phy_id=0x%08X", faults.PhyId);
    add(faults.PhyId != 0, phyId);
    add(!faults.SfpModule.empty(), ("sfp_module=" + faults.SfpModule).c_str());
    add(faults.IpSecBusyStuck, "ipsec_busy_stuck");
    // Ack is the default answer, so only the other replies are listed.
    add(faults.VfResetReply != SimVfResetReply::Ack,
        (std::string("vf_reset_reply=") + SimVfResetReplyName(faults.VfResetReply)).c_str());
    add(faults.SerdesPartnerForced, "serdes_partner_forced");
    add(faults.SerdesInvalidSymbols, "serdes_invalid_symbols");
    add(faults.PhyInSmbus, "phy_in_smbus");
    add(faults.LanInitStuck, "lan_init_stuck");
    add(faults.LockLosses != 0, (std::string("lock_losses=") + std::to_string(faults.LockLosses)).c_str());
    add(faults.FlashSilent, "flash_silent");
    add(faults.FlashShared, "flash_shared");
    add(faults.FlashNvmInvalid, "flash_nvm_invalid");
    add(faults.FlashProfile != 0, (std::string("flash_profile=") + std::to_string(faults.FlashProfile)).c_str());
    add(faults.PhyHung, "phy_hung");
    // One field, two names: module 0 prints the kind by name, while for module 3 the only kind
    // other than the default is the 8-bit one, so the text can be fixed. Both branches are made
    // strings so that the conditional has one type.
    add(faults.Eeprom != SimEepromKind::Spi16,
        (Family.HasPhy ? std::string("eeprom=") + SimEepromKindName(faults.Eeprom) : std::string("eeprom_address_bits=8"))
            .c_str());
    add(faults.HostInterfaceStuck, "host_interface_stuck");
    add(faults.SelfTestSilent, "self_test_silent");
    add(faults.GemraNoCircuitBreaker, "no_circuit_breaker");
    add(faults.GemraCircuitBreakerDeaf, "circuit_breaker_deaf");
    add(faults.GemraFirmwareResetLoop, "fw_reset_loop");
    add(faults.GemraFirmwareClockStopped, "fw_clock_stopped");
    add(faults.GemraHostInterfaceHangsAfter != 0,
        (std::string("host_interface_hangs_after=") + std::to_string(faults.GemraHostInterfaceHangsAfter)).c_str());
    add(faults.EepromWriteProtected, "eeprom_write_protected");
    add(faults.EecMisreports, "eec_misreports");
    add(faults.FlashBusyStuck, "flash_busy_stuck");
    add(faults.OverTemperature, "over_temperature");
    add(faults.FanFailed, "fan_failed");
    add(faults.ShadowBankStuck, "shadow_bank_stuck");
    // "stuck_register=0x" is 17 characters and a 32-bit offset adds at most 8, which leaves room
    // in 32 bytes.
    char stuckRegister[32];
    std::snprintf(stuckRegister, sizeof(stuckRegister), "stuck_register=0x%X", faults.StuckRegister);
    add(faults.StuckRegister != 0, stuckRegister);
    char faultMessage[32];
    std::snprintf(faultMessage, sizeof(faultMessage), "phy_fault_message=0x%04X", faults.PhyFaultMessage);
    add(faults.PhyFaultMessage != 0, faultMessage);
    add(faults.PartnerWithout1G, "partner_without_1g");
    add(faults.PhyNvrStuck, "phy_nvr_stuck");
    add(faults.PhyFlashBusyStuck, "phy_flash_busy_stuck");
    add(faults.RetimerEepromUnloaded, "retimer_eeprom_unloaded");
    add(faults.RetimerResetStuck, "retimer_reset_stuck");
    add(faults.SerialLinkSnr != 0, ("serial_link_snr=" + std::to_string(faults.SerialLinkSnr)).c_str());
    add(faults.PmdControlStuck, "pmd_control_stuck");
    add(faults.DescriptorCacheStuck, "descriptor_cache_stuck");
    add(faults.FlashIdHidden, "flash_id_hidden");
    add(faults.UpdateAnyRevision, "update_any_revision");
    add(faults.OptIn, "opt_in");
    add(!faults.Module.empty(), ("module=" + faults.Module).c_str());
    // The PHY is printed together with its address, as in "generic@3". The address alone is not
    // shown when no PHY was chosen, so setting only phy_address leaves no trace in this line.
    add(!faults.Phy.empty(), ("phy=" + faults.Phy + "@" + std::to_string(faults.PhyAddress)).c_str());
    add(faults.LinkSpeed != 0, ("link_speed=" + std::to_string(faults.LinkSpeed)).c_str());
    // This text is appended as it comes, with no space put in front, so PesvoKnobsText has to
    // start each of its knobs with one.
    knobs += PesvoKnobsText(faults.Pesvo);
    if (!knobs.empty()) {
        std::printf("      faults:%s\n", knobs.c_str());
    }
}

// What a module-5 image is built from: its flash size, link modes and layout knobs.
bool QorvSameImage(const SimQorvDescription& Before, const SimQorvDescription& After)
{
    // Decides whether a stored NVM still matches its description. Every setting that the image is
    // built from has to be compared here; one left out could be changed by set while the adapter
    // keeps running from the old files. Settings that only steer behaviour, such as fault
    // counters, must stay out, because a difference here costs the adapter its NVM contents.
    return Before.FlashSize == After.FlashSize && Before.LinkModes == After.LinkModes &&
           Before.LinkMode == After.LinkMode && Before.StructureVersion == After.StructureVersion &&
           Before.FeaturePointer == After.FeaturePointer && Before.NoLinkModeElement == After.NoLinkModeElement &&
           Before.NoLinkModeSuperFeature == After.NoLinkModeSuperFeature && Before.FlatNvm == After.FlatNvm &&
           Before.PreservationRules == After.PreservationRules && Before.HostileMetadata == After.HostileMetadata;
}

// A module-5 adapter whose image changed (its flash size, link modes or layout) gets a
// new NVM: its files go, and the device makes them again from the description when it is
// next used.
void ForgetResizedQorvNvm(const std::filesystem::path& Directory, const SimHost& Before, const SimHost& After)
{
    for (size_t index = 0; index < After.Functions.size() && index < Before.Functions.size(); index++) {
        const SimFunction& function = After.Functions[index];
        // QorvBoard gives the adapter's board for any of its functions, so a change is noticed at
        // each function and the same files may be removed more than once.
        if (IsQorvFunction(function) && !QorvSameImage(QorvBoard(Before, Before.Functions[index]), QorvBoard(After, function))) {
            std::error_code code;
            // The error code is taken and not looked at. Removing a file that does not exist is no
            // error for the library, which covers an adapter that was never used. All three files
            // go together, since a new flash beside an old Shadow RAM or state file would not fit.
            std::filesystem::remove(QorvAdapterDirectory(Directory, function) / QorvFlashFile, code);
            std::filesystem::remove(QorvAdapterDirectory(Directory, function) / QorvShadowRamFile, code);
            std::filesystem::remove(QorvAdapterDirectory(Directory, function) / QorvStateFile, code);
        }
    }
}

// Checks that the directory exists and holds a host file before anything else is done with it. The
// verbs that change a host call this before they take the host lock, so a wrong path gives a plain
// message first.
bool IsHostDirectory(const std::filesystem::path& Directory, std::string* Reason)
{
    std::error_code code;
    if (!std::filesystem::is_directory(Directory, code)) {
        *Reason = Directory.string() + " is not a directory";
        return false;
    }
    if (!std::filesystem::is_regular_file(Directory / HostFileName, code)) {
        *Reason = Directory.string() + " is not a simulated host (no " + HostFileName + ")";
        return false;
    }
    return true;
}

// The directory check comes first and the loader runs only when it passed, so a mistyped path is
// reported as such and not as a file that cannot be read. Whichever step fails leaves its reason.
bool LoadHostDirectory(const std::string& Directory, SimHost* Host, std::string* Reason)
{
    return IsHostDirectory(Directory, Reason) && LoadHost(Directory, Host, Reason);
}

// Makes a new host from a preset. All arguments and the target are checked before the file system
// is touched, and if saving fails the directory is put back to how it was found: emptied if it
// existed before, removed if it did not.
int Create(const std::vector<std::string>& Arguments)
{
    std::string directory;
    std::string presetName = DefaultPresetName;
    for (size_t index = 0; index < Arguments.size(); index++) {
        if (Arguments[index] == "--preset") {
            // The name is the next argument, so the index is advanced past it below. When --preset
            // is given twice, the last one counts.
            if (index + 1 >= Arguments.size()) {
                return Error("--preset needs a name");
            }
            presetName = Arguments[++index];
        } else if (directory.empty() && Arguments[index].rfind("--", 0) != 0) {
            directory = Arguments[index];
        } else {
            return Error("unexpected argument \"" + Arguments[index] + "\" (usage: vornsim create DIR [--preset NAME])");
        }
    }
    if (directory.empty()) {
        return Error("create needs a directory (usage: vornsim create DIR [--preset NAME])");
    }
    const SimPreset* preset = FindPreset(presetName);
    if (preset == nullptr) {
        return Error("unknown preset \"" + presetName + "\" (see vornsim presets)");
    }
    namespace fs = std::filesystem;
    std::error_code code;
    const bool existed = fs::exists(directory, code);
    // An existing directory is used only if it is empty, so a host or other files are never
    // overwritten. It also makes the clean-up below possible: everything found in the directory
    // after a failure was put there by this run.
    if (existed && (!fs::is_directory(directory, code) || !fs::is_empty(directory, code))) {
        return Error(directory + " exists and is not an empty directory");
    }
    fs::create_directories(directory, code);
    // create_directories returns false both for a failure and for a directory that was already
    // there, so the error code is the thing to test.
    if (code) {
        return Error("cannot create " + directory + ": " + code.message());
    }
    std::string reason;
    if (!SaveHost(directory, preset->Build(), &reason)) {
        // Leave nothing half-made behind.
        if (existed) {
            // The directory belonged to the user before the command and stays; only its contents
            // go.
            for (const auto& entry : fs::directory_iterator(directory, code)) {
                fs::remove_all(entry.path(), code);
            }
        } else {
            fs::remove_all(directory, code);
        }
        return Error(reason);
    }
    std::printf("Created simulated host %s from preset %s.\n", directory.c_str(), preset->Name);
    return ExitSuccess;
}

// Prints name and summary of each preset. Arguments are refused instead of ignored, so a mistyped
// create command does not appear to work.
int ListPresets(const std::vector<std::string>& Arguments)
{
    if (!Arguments.empty()) {
        return Error("presets takes no arguments");
    }
    for (const SimPreset& preset : Presets()) {
        std::printf("%-8s %s\n", preset.Name, preset.Summary);
    }
    return ExitSuccess;
}

// Picks one of two texts for a flag. The pointers are passed through, so with string literals the
// result stays valid for as long as the program runs.
const char* YesNo(bool Value, const char* Yes, const char* No) { return Value ? Yes : No; }

// Describes one BAR as type, address and size, for example "mem64 0xf0000000 size 0x800000
// prefetchable". Anything that is neither I/O nor 64-bit memory is called mem32. The casts give
// printf the exact type that its %llx expects.
std::string BarText(const SimBar& Bar)
{
    char text[96];
    const char* type = Bar.Type == BarType::Io ? "io" : Bar.Type == BarType::Memory64 ? "mem64" : "mem32";
    std::snprintf(text, sizeof(text), "%s 0x%llx size 0x%llx%s", type, static_cast<unsigned long long>(Bar.Address),
                  static_cast<unsigned long long>(Bar.Size), Bar.Prefetchable ? " prefetchable" : "");
    return text;
}

// The firmware tables' settings; a missing table keeps its settings for when it is put back.
void PrintFirmware(const SimFirmware& Firmware)
{
    std::printf("Firmware:\n");
    std::printf("  RSDP revision: %u (%s)\n", Firmware.RsdpRevision,
                YesNo(Firmware.RsdpRevision >= 2, "RSDT and XSDT", "RSDT only"));
    std::printf("  MCFG: %s, base 0x%llx, segment %u, buses %u-%u\n", YesNo(Firmware.Mcfg, "present", "missing"),
                static_cast<unsigned long long>(Firmware.McfgBase), Firmware.McfgSegment, Firmware.McfgStartBus,
                Firmware.McfgEndBus);
    std::printf("  SMBIOS: %s\n  ASF: %s\n  $PIR: %s\n", YesNo(Firmware.Smbios, "present", "missing"),
                YesNo(Firmware.Asf, "present", "missing"), YesNo(Firmware.Pir, "present", "missing"));
    // The first NIC decides whether there is an iBFT at all. A second NIC set on its own is kept
    // in the description but shown as a missing table.
    if (Firmware.IbftNic0.empty()) {
        std::printf("  iBFT: missing\n");
    } else {
        std::printf("  iBFT: nic0 %s, nic1 %s\n", Firmware.IbftNic0.c_str(),
                    Firmware.IbftNic1.empty() ? "none" : Firmware.IbftNic1.c_str());
    }
}

// Appends printf-formatted text.
[[gnu::format(printf, 2, 3)]] void Appendf(std::string& Text, const char* Format, ...)
{
    // One call can add at most 511 characters; anything longer is cut, including its closing
    // newline. Text of unknown length is better added to the string with +=.
    char line[512];
    va_list arguments;
    va_start(arguments, Format);
    // vsnprintf returns the length the full text would have had, or a negative number on an error.
    // The clamp turns the first into the number of characters really in the buffer and the second
    // into 0, so append never reads past what was written.
    const int length = std::vsnprintf(line, sizeof(line), Format, arguments);
    va_end(arguments);
    Text.append(line, static_cast<size_t>(std::clamp(length, 0, static_cast<int>(sizeof(line)) - 1)));
}

// The board's external PHY, when it has one: part, storage and its faults.
void AppendExternalPhy(std::string& Text, const SimUvoExternalPhy& Phy)
{
    if (Phy.PartNumber == 0) {
        return;
    }
    // The part number decides the kind of storage and where the stuck flag lives: the NVR part has
    // flash, the other an EEPROM. The missing-EEPROM note is therefore limited to the second.
    const bool flash = Phy.PartNumber == SimPhyPartNvr;
    const bool stuck = flash ? Phy.Nvr.CommandsStuck : Phy.Sbus.SbusStuck;
    // The size is in bytes and the shift by 10 gives KB: 131072 becomes 128.
    Appendf(Text, "      external PHY: 0x%02x, %s %u KB%s%s\n", Phy.PartNumber, flash ? "flash" : "EEPROM",
            UvoPhyStorageSize(Phy) >> 10, YesNo(!flash && Phy.Sbus.EepromMissing, ", EEPROM missing", ""),
            YesNo(stuck, ", stuck", ""));
}

// A module-7 function's settings as its adapter's NVM holds them (the committed flash):
// every function of the adapter shows the same.
bool AppendUvoNvm(std::string& Text, const std::filesystem::path& Directory, const SimHost& Host,
                  const SimFunction& Function, std::string* Error)
{
    SimUvoNvmView view;
    // The view is read from the adapter's directory, which all its functions share. A failure
    // leaves the text as it is and gives the reason, and DeviceTexts then ends the whole show.
    if (!SimUvoReadNvmView(UvoAdapterDirectory(Directory, Function), Function, &view, Error)) {
        return false;
    }
    const SimUvoDescription uvo = UvoEffectiveDescription(UvoAdapterLead(Host, Function));
    // Shows a port option as its number with a description. The index comes from stored data and
    // could lie beyond the list, so it is checked before use and an unknown one appears as "7
    // (?)".
    auto option = [&](uint8_t Index) {
        return std::to_string(Index) + " (" +
               (Index < uvo.PortOptions.size() ? UvoOptionText(uvo.PortOptions[Index]) : std::string("?")) + ")";
    };
    // The strings that option() returns are temporaries. They last until the end of the whole
    // call, so their c_str() may be passed on here but could not be kept in a variable.
    Appendf(Text, "      port option: active %s, pending %s\n",
            view.OptionsKnown ? option(view.ActiveOption).c_str() : "none",
            view.PendingOption ? option(view.Pending).c_str() : "none");
    // The view codes the state as 1 for enabled, 2 for disabled and 0 for mixed. Any other value
    // means that there is nothing to report.
    const char* siov = view.Siov == 1 ? "enabled" : view.Siov == 2 ? "disabled" : view.Siov == 0 ? "mixed" : "-";
    Appendf(Text, "      tx_balancing: %s  S-IOV: %s  cage power:",
            view.TxBalancing < 0 ? "-" : YesNo(view.TxBalancing == 1, "enabled", "disabled"), siov);
    for (size_t cage = 0; cage < view.CagePower.size(); cage++) {
        // The view can list more cages than the description knows, so the index is tested before
        // the cage is read. A cage that is present with a negative power has no value of its own
        // and is shown as default.
        const bool present = cage < uvo.Cages.size() && uvo.Cages[cage].Present;
        if (!present) {
            Appendf(Text, " %zu:absent", cage);
        } else if (view.CagePower[cage] < 0) {
            Appendf(Text, " %zu:default", cage);
        } else {
            // Power is stored in half watts. A stored 7 prints as 3.5W: 7 / 2 is 3, and 7 % 2 * 5
            // gives the 5 after the point. An even value such as 6 prints as 3.0W.
            Appendf(Text, " %zu:%d.%dW", cage, view.CagePower[cage] / 2, view.CagePower[cage] % 2 * 5);
        }
    }
    Text += view.CagePower.empty() ? " none\n" : "\n";
    std::string faults;
    // Collects the knobs that differ from normal, each with a leading space. Unlike the lambda in
    // PrintNicFunction it takes a string, so built texts need no c_str().
    auto add = [&](bool On, const std::string& Name) { faults += On ? " " + Name : ""; };
    add(uvo.UpdatePendingNvm, "update_pending_nvm");
    add(uvo.UpdatePendingOrom, "update_pending_orom");
    add(uvo.UpdatePendingNetlist, "update_pending_netlist");
    add(uvo.RecoveryMode, "recovery_mode");
    add(uvo.Media != SimUvoMedia::DirectAttach, std::string("media=") + SimUvoMediaName(uvo.Media));
    add(uvo.InconsistentOptions, "inconsistent_options");
    add(uvo.InvalidActiveOption, "invalid_active_option");
    add(!uvo.TxBalancingCapable, "no_tx_balancing");
    add(uvo.NvmWriteFailures != 0, "nvm_write_failures=" + std::to_string(uvo.NvmWriteFailures));
    add(uvo.PowerLossArmed, "power_loss_after=" + std::to_string(uvo.PowerLossAfter));
    add(uvo.FirmwareReplyMicroseconds != 0, "firmware_reply_us=" + std::to_string(uvo.FirmwareReplyMicroseconds));
    add(uvo.RxNeverEnables, "rx_never_enables");
    add(uvo.VlanTagsAlwaysTaken, "vlan_tags_always_taken");
    add(uvo.CountersNearWrap, "counters_near_wrap");
    add(uvo.StrictModules, "strict_modules");
    add(uvo.GnssShortRf, "gnss_short_rf");
    add(uvo.DpllUnlocked, "dpll_unlocked");
    // The defaults of these two are 1 and 0x0D and not 0, so the comparison is with those. The
    // identifier is printed in decimal: 0x11 appears as 17.
    add(uvo.CompletionType != 1, "completion_type=" + std::to_string(uvo.CompletionType));
    add(uvo.ModuleIdentifier != 0x0D, "module_identifier=" + std::to_string(uvo.ModuleIdentifier));
    add(uvo.NoModule, "no_module");
    add(uvo.CauseHeld, "cause_held");
    if (uvo.CauseBitsLost != 0) {
        char bits[16];
        std::snprintf(bits, sizeof(bits), "0x%X", uvo.CauseBitsLost);
        add(true, std::string("cause_bits_lost=") + bits);
    }
    if (uvo.WrongRegister != 0) {
        char offset[16];
        std::snprintf(offset, sizeof(offset), "0x%X", uvo.WrongRegister);
        add(true, std::string("wrong_register=") + offset);
    }
    add(!view.Powered, "powered_off");
    // A bad checksum is mentioned only when the view came from the adapter's files, so an adapter
    // that has none yet is not reported as damaged.
    add(view.FromFiles && !view.ChecksumGood, "bad_checksum");
    if (!faults.empty()) {
        Appendf(Text, "      firmware:%s\n", faults.c_str());
    }
    std::string modules;
    // Filled by SimUvoModulesText along with the module list. The version line is printed for each
    // function, while the module list is added only for the adapter's lead below.
    SimUvoFirmwareVersion running;
    if (!SimUvoModulesText(UvoAdapterDirectory(Directory, Function), UvoAdapterLead(Host, Function), &modules,
                           &running, Error)) {
        return false;
    }
    Appendf(Text, "      firmware %u.%u.%u API %u.%u.%u\n", running.Firmware[0], running.Firmware[1],
            running.Firmware[2], running.Api[0], running.Api[1], running.Api[2]);
    // Comparing addresses works because UvoAdapterLead returns a reference into the host's list. A
    // copy of the function, or one from another SimHost, would never compare equal, and the
    // board's lines would be missing.
    if (&UvoAdapterLead(Host, Function) == &Function) {
        AppendExternalPhy(Text, uvo.ExternalPhy);  // the board's, once per adapter
        Text += modules;
    }
    return true;
}

// Who holds a module-7 device's register mailbox and its firmware resources, once the
// device has run: a tool that ends its run must have given back both.
// Whether the function's device was ever made (show looks only at made devices).
bool UvoDeviceMade(const std::filesystem::path& Directory, const SimFunction& Function)
{
    // A path that is not there is the only answer that counts as "not made". Any other problem
    // with the file counts as made, so that the later read reports it instead of show leaving the
    // device out.
    std::error_code code;
    return std::filesystem::symlink_status(UvoDeviceDirectory(Directory, Function) / DeviceStateFileName, code)
               .type() != std::filesystem::file_type::not_found;
}

// A session that only looks: no foreign owner may be planted by its visits, and nothing of
// it (faults, counters, clock) is written back.
void LookingSession(SimSession& Session, const std::filesystem::path& Directory, const SimHost& Host)
{
    // The session gets its own copy of the host. Faults that visits use up are counted down in
    // that copy, so show does not spend a fault that the user armed for the tool.
    Session.Directory = Directory;
    Session.Host = Host;
    // With one of these counters armed, the next opened device would be given a foreign owner.
    // Show opens devices just to look, so all four are cleared in its copy before any visit.
    Session.Host.Faults.UvoOwnerFresh = 0;
    Session.Host.Faults.UvoOwnerStale = 0;
    Session.Host.Faults.PesvoOwnerFresh = 0;
    Session.Host.Faults.PesvoOwnerStale = 0;
}

bool AppendUvoOwners(std::string& Text, const std::filesystem::path& Directory, const SimHost& Host,
                     const SimFunction& Function, std::string* Error)
{
    // A device that never ran has no owners to show. Returning true here also keeps show from
    // creating the device's files merely by looking at it.
    if (!UvoDeviceMade(Directory, Function)) {
        return true;
    }
    SimSession session;
    LookingSession(session, Directory, Host);
    uint32_t marker = 0;
    uint32_t stamp = 0;
    // The false asks for a read. Both registers go through the simulated device and not straight
    // to its files, so they show what the tool itself would see. The marker says who holds the
    // mailbox and the stamp goes with it.
    if (!UvoAccessRegister(session, Function, false, UVO_REG_MAILBOX_DESCRIPTOR, &marker, Error) ||
        !UvoAccessRegister(session, Function, false, UVO_REG_MAILBOX_STAMP, &stamp, Error)) {
        return false;
    }
    // The description is a local copy and the changed flag is not looked at afterwards, so nothing
    // that opening the NVM does to either reaches the saved host.
    SimUvoDescription uvo = UvoEffectiveDescription(UvoAdapterLead(Host, Function));
    bool changed = false;
    SimUvoNvm nvm(UvoAdapterDirectory(Directory, Function), Function.NvmSize, Function.ShadowRamSize, uvo, changed);
    if (!nvm.Open(Error)) {
        return false;
    }
    std::string resources;
    // Lists each held resource by number with the PF that holds it. The list belongs to the
    // adapter's firmware, so functions of one adapter show the same entries, while the mailbox
    // above is the function's own.
    for (const SimUvoFirmwareState::Owner& owner : nvm.State().Owners) {
        resources += " " + std::to_string(owner.Resource) + " (PF " + std::to_string(owner.Pf) + ")";
    }
    // One fixed value marks a free mailbox. Any other is the owner's marker, printed raw in
    // hexadecimal with its stamp.
    if (marker == UVO_MAILBOX_OWNER_FREE) {
        Appendf(Text, "      owners: mailbox free, resources%s\n", resources.empty() ? " none" : resources.c_str());
    } else {
        Appendf(Text, "      owners: mailbox owner 0x%08x stamp %u, resources%s\n", marker, stamp,
                resources.empty() ? " none" : resources.c_str());
    }
    return true;
}

// The adapter's pipeline knobs (once, with its lead function) and what commands changed of
// the function's PF: its VSIs, scheduler tree by layer, rules by recipe, rate-limit profiles.
bool AppendUvoPipeline(std::string& Text, const std::filesystem::path& Directory, const SimHost& Host,
                       const SimFunction& Function, std::string* Error)
{
    const std::filesystem::path adapter = UvoAdapterDirectory(Directory, Function);
    const SimFunction& lead = UvoAdapterLead(Host, Function);
    // A lead without a description of its own runs with default knobs, the same state the
    // comparisons below treat as nothing to report.
    const SimUvoPipelineKnobs knobs = lead.Uvo.Present ? lead.Uvo.Pipeline : SimUvoPipelineKnobs{};
    if (&lead == &Function) {
        std::string faults;
        if (knobs.RefuseCount != 0) {
            // The values are in the order that set takes them, opcode, count and return code, so
            // the line can be copied into a command. A used-up count is 0 and hides the entry.
            Appendf(faults, " refuse=0x%04x:%u:%u", knobs.RefuseOpcode, knobs.RefuseCount, knobs.RefuseRetval);
        }
        if (knobs.ShortDoneCount != 0) {
            Appendf(faults, " short_done=0x%04x:%u", knobs.ShortDoneOpcode, knobs.ShortDoneCount);
        }
        if (knobs.Hostile != SimUvoHostile::None) {
            faults += std::string(" hostile=") + SimUvoHostileName(knobs.Hostile);
        }
        if (knobs.SchedLayers != 9) {
            Appendf(faults, " sched_layers=%u", knobs.SchedLayers);
        }
        if (knobs.Cee) {
            faults += " dcbx=cee";
        }
        // The default is taken from a freshly made knob set, so this comparison follows a change
        // of the default version without an edit.
        if (knobs.NvmPackage != SimUvoPipelineKnobs{}.NvmPackage) {
            faults += " nvm_package=" + SimUvoPackageVersionText(knobs.NvmPackage);
        }
        if (!knobs.Dvm) {
            faults += " dvm=off";
        }
        if (!faults.empty()) {
            Appendf(Text, "      pipeline knobs:%s\n", faults.c_str());
        }
        // 0xFF stands for "nobody holds the global lock", and it also remains when the NVM cannot
        // be opened. No reason is asked for in that case, so a failure here does not end the show.
        uint8_t holder = 0xFF;
        SimUvoDescription uvo = UvoEffectiveDescription(lead);
        bool changed = false;
        SimUvoNvm nvm(adapter, Function.NvmSize, Function.ShadowRamSize, uvo, changed);
        if (nvm.Open(nullptr)) {
            for (const SimUvoFirmwareState::Owner& owner : nvm.State().Owners) {
                // Keeps the PF of the entry for the global lock and passes over owners of other
                // resources. The value already found is kept when an entry is for something else.
                holder = owner.Resource == UVO_RESOURCE_GLOBAL_LOCK ? owner.Pf : holder;
            }
        }
        Text += SimUvoPackageText(adapter, knobs, holder);
    }
    return SimUvoPipelineText(adapter, Function, knobs, &Text, Error);
}

// A module-5 adapter's link modes and what its NVM holds: the stored mode, the PFs in
// effect, the checksum, the NVM's holder and an update flow left open. An adapter not
// used yet shows the image it will be made with.
bool AppendQorvNvm(std::string& Text, const std::filesystem::path& Directory, const SimHost& Host,
                   const SimFunction& Function, std::string* Error)
{
    const SimQorvDescription& board = QorvBoard(Host, Function);
    Text += "      link modes:";
    // Each mode ends in a semicolon, for example: 0x0012 "abc" 2 PFs; with the plural left off for
    // a single PF.
    for (const SimQorvLinkMode& mode : board.LinkModes) {
        Appendf(Text, " 0x%04x \"%s\" %u PF%s;", mode.Id, mode.Name.c_str(), mode.Pfs, mode.Pfs == 1 ? "" : "s");
    }
    // Replaces the last character, which is the semicolon after the last mode, with the end of the
    // line. The text cannot be empty at this point, because the heading was added just above.
    Text.back() = '\n';
    // Finds the name for a mode ID in the board's list. The stored ID comes from the NVM and may
    // be missing from that list, for which the fixed text stands in. Both returns have to be
    // std::string, since a lambda deduces a single type.
    const auto name = [&](uint16_t Id) {
        for (const SimQorvLinkMode& mode : board.LinkModes) {
            if (mode.Id == Id) {
                return "\"" + mode.Name + "\"";
            }
        }
        return std::string("not listed");
    };
    const std::filesystem::path adapter = QorvAdapterDirectory(Directory, Function);
    std::error_code code;
    // The flash file is the sign that the adapter has been used. Without it the NVM is not opened,
    // so show does not create one, and the description's values are printed in its place.
    if (!std::filesystem::exists(adapter / QorvFlashFile, code)) {
        Appendf(Text, "      link mode: 0x%04x %s, %u PFs in effect, NVM not made yet\n", board.LinkMode,
                name(board.LinkMode).c_str(), board.Ports);
        return true;
    }
    SimQorvNvm nvm(adapter, board);
    if (!nvm.Open(Error)) {
        return false;
    }
    // What the NVM holds can differ from the board's LinkMode setting once the tool has written
    // it, and it is missing altogether when the feature list has no link-mode element.
    const std::optional<uint16_t> stored = SimQorvStoredLinkMode(nvm);
    const auto StoredModeText = [](uint16_t Id) {
        char text[8];
        std::snprintf(text, sizeof(text), "0x%04x", Id);
        return std::string(text);
    };
    const SimQorvFirmwareState::Holder& holder = nvm.State().NvmHolder;
    // The holder's end time is an absolute time in microseconds and is printed as stored; it is
    // not compared with the clock, so a hold that has run out may still be listed.
    std::string held = "none";
    if (holder.Held) {
        held = (holder.Pf == QorvForeignHolder ? std::string("another agent") : "PF " + std::to_string(holder.Pf)) +
               " until " + std::to_string(holder.ExpiresMicroseconds) + " us";
    }
    // The strings joined inside this call are temporaries that last until it returns, so the
    // c_str() pointers are valid for the formatting. The PF count comes from the board description
    // and not from the stored mode.
    Appendf(Text, "      link mode: %s, %u PFs in effect, checksum %s, NVM holder %s, update flow %s\n",
            stored ? (StoredModeText(*stored) + " " + name(*stored)).c_str() : "no element", board.Ports,
            SimQorvChecksumGood(nvm) ? "good" : "bad", held.c_str(), nvm.State().UpdateInProcess ? "open" : "none");
    Text += SimQorvNvmModulesText(nvm);
    return true;
}

// The function's LAN engine, when it ever set up a queue or moved a frame, and its timers
// once one was enabled.
bool AppendUvoLan(std::string& Text, const std::filesystem::path& Directory, const SimHost& Host,
                  const SimFunction& Function, std::string* Error)
{
    // As in AppendUvoOwners, a device that never ran is left out without an error and without
    // being created.
    if (!UvoDeviceMade(Directory, Function)) {
        return true;
    }
    SimSession session;
    LookingSession(session, Directory, Host);
    // The device is opened, its registers are turned into text inside the callback, and it is
    // closed again. The registers must not be used after the callback, so the text is appended
    // there and not returned.
    return WithUvoDevice(
        session, Function,
        [&](SimUvoDevice& Device) {
            Text += SimUvoLanText(Device.Registers, Function);
            Text += SimUvoPtpText(Device.Registers, Function);
        },
        Error);
}

// A module-5 function's LAN engine, when its device was ever made and a queue came up or
// a frame moved.
bool AppendQorvLan(std::string& Text, const std::filesystem::path& Directory, const SimHost& Host,
                   const SimFunction& Function, std::string* Error)
{
    // The cable belongs to the host description, so its line is added before the check whether the
    // device was ever made, and it appears for unused ports too.
    Text += SimQorvCableText(Host, Function);
    SimSession session;
    LookingSession(session, Directory, Host);
    std::error_code code;
    if (!std::filesystem::exists(QorvDeviceDirectory(Directory, Function), code)) {
        // A device never opened: its registers are those of a reset.
        const SimRegisterFile reset;
        Text += SimQorvPortStateText(session, Function, reset);
        return true;
    }
    // The loopback setting is the adapter's board knob. It is read before the visit and captured
    // by value semantics of a plain number, so the callback does not have to search the host
    // again.
    const uint8_t loopback = QorvBoard(Host, Function).Loopback;
    return WithQorvDevice(
        session, Function,
        [&](SimQorvDevice& Device) {
            // All the texts come from one visit and so describe a single state of the registers.
            // The mask with 7 limits the PCI function number to the three bits it has, here used
            // as the PF number.
            Text += SimQorvPortStateText(Device.Session, Function, Device.Registers) +
                    SimQorvLinkText(Device.Registers) + SimQorvLanText(Device.Registers, Function, loopback) +
                    SimQorvVsiText(Device.Registers, Function.Function & 7) + SimQorvAddedElementsText(Device.Registers) +
                    SimQorvTimesyncText(Device.Registers, Device.Session);
        },
        Error);
}

// A port holding a copper test mode or a forced transmit test (modules 0 and 3) or sending a
// serial transmit pattern (modules 3 and 5) says so; a function whose device never ran is
// left out.
bool AppendTestMode(std::string& Text, const std::filesystem::path& Directory, const SimHost& Host,
                    const SimFunction& Function, std::string* Error)
{
    const bool gemra = IsGemraFunction(Function);
    const bool tolva = IsTolvaFunction(Function);
    // Functions of other kinds, module 7 among them, have nothing to report, which counts as
    // success. DeviceTexts calls this for every function of the host, so the test is needed here.
    if (!gemra && !tolva && !IsQorvFunction(Function)) {
        return true;
    }
    // Past the test above a function that is neither module 0 nor module 3 must be module 5. Each
    // family keeps its devices under its own directory name, and that directory's existence shows
    // whether the device ever ran.
    const char* family = gemra ? GemraDirectoryName : tolva ? TolvaDirectoryName : QorvDirectoryName;
    std::error_code code;
    if (!std::filesystem::exists(DeviceFunctionDirectory(Directory, family, Function), code)) {
        return true;
    }
    SimSession session;
    LookingSession(session, Directory, Host);
    if (gemra) {
        return GemraVisitDevice(session, Function, Error,
                                [&](SimDeviceVisit& V) { Text += GemraPhyTestModeText(V); });
    }
    if (tolva) {
        return VisitTolvaDevice(
            session, Function, [&](SimDeviceVisit& V) { Text += TolvaTestModeText(V); }, Error);
    }
    // This visit takes no error output, so the reason is set here when it fails. DeviceTexts puts
    // the function's address in front of it.
    const bool done = QorvVisit(session, Function, [&](SimDeviceVisit& V) { Text += SimQorvSerialPatternText(V); });
    if (!done) {
        *Error = "the module-5 device cannot be read";
    }
    return done;
}

// What show prints of every module-7 function and module-5 adapter, made before anything
// is printed: a device whose state cannot be read fails the whole command.
bool DeviceTexts(const std::filesystem::path& Directory, const SimHost& Host, std::vector<std::string>* Texts,
                 std::string* Error)
{
    // One text for each function at the same index, empty where there is nothing to say. Show
    // finds a function's text again by that index.
    Texts->assign(Host.Functions.size(), std::string());
    for (size_t index = 0; index < Host.Functions.size(); index++) {
        const SimFunction& function = Host.Functions[index];
        std::string reason;
        // The board's NVM is shared by its functions, so it is described only at the lead. The LAN
        // state is each function's own and does not use this flag.
        const bool qorvLead = IsQorvFunction(function) && &QorvAdapterLead(Host, function) == &function;
        // The steps run from left to right and stop at the first that fails, so the reason belongs
        // to that step. Their order is also the order of the lines in show: NVM, owners, pipeline
        // and LAN for module 7, then the module-5 parts, then the test mode.
        if ((IsUvoFunction(function) && (!AppendUvoNvm((*Texts)[index], Directory, Host, function, &reason) ||
                                         !AppendUvoOwners((*Texts)[index], Directory, Host, function, &reason) ||
                                         !AppendUvoPipeline((*Texts)[index], Directory, Host, function, &reason) ||
                                         !AppendUvoLan((*Texts)[index], Directory, Host, function, &reason))) ||
            (qorvLead && !AppendQorvNvm((*Texts)[index], Directory, Host, function, &reason)) ||
            (IsQorvFunction(function) && !AppendQorvLan((*Texts)[index], Directory, Host, function, &reason)) ||
            !AppendTestMode((*Texts)[index], Directory, Host, function, &reason)) {
            *Error = function.Address() + ": " + reason;
            return false;
        }
    }
    return true;
}

// A module-5 board: its firmware, flash and ports, and the knobs that are on.
void PrintQorvBoard(const SimQorvDescription& Board)
{
    // The shift by 20 turns the flash size from bytes into MB, while the Shadow RAM is counted in
    // words.
    std::printf("      module-5 firmware %u.%u API %u.%u, flash %u MB, Shadow RAM 0x%x words, %u ports\n",
                Board.FirmwareVersion[0], Board.FirmwareVersion[1], Board.ApiVersion[0], Board.ApiVersion[1],
                Board.FlashSize >> 20, Board.ShadowRamWords, Board.Ports);
    std::string knobs;
    auto add = [&](bool On, const std::string& Name) { knobs += On ? " " + Name : ""; };
    add(Board.FlashExposed, "flash_exposed");
    add(Board.MdioMode != 0, "mdio_mode=" + std::to_string(Board.MdioMode));
    add(Board.Npar, "npar");
    add(Board.Flex10, "flex10");
    add(Board.Flex10DeviceOnly, "flex10_device_only");
    add(Board.BlankNvm, "blank_nvm");
    add(Board.DebugFirmware, "debug_firmware");
    add(Board.TransitionFirmware, "transition_firmware");
    add(Board.RearrangeStuck, "rearrange_stuck");
    add(Board.NoBackpressure, "no_backpressure");
    add(Board.BackpressureStuck, "backpressure_stuck");
    // 64 vectors is the default and is left out, as are zeros and unset values of the other knobs.
    add(Board.MsixVectors != 64, "msix_vectors=" + std::to_string(Board.MsixVectors));
    add(Board.Link.PhyAlarmBroken, "phy_alarm_broken");
    add(Board.Link.PhyDebugRefused, "phy_debug_refused");
    add(Board.PowerLossArmed, "power_loss_after=" + std::to_string(Board.PowerLossAfter));
    add(Board.NvmWriteFailures != 0, "nvm_write_failures=" + std::to_string(Board.NvmWriteFailures));
    add(Board.FlatNvm, "flat_nvm");
    add(Board.PreservationRules, "preservation_rules");
    add(Board.SecurityCheckDisabled, "security_check_disabled");
    add(Board.RecoveryState != 0, "recovery_state=" + std::to_string(Board.RecoveryState));
    add(Board.NvmHolderMs != 0, "nvm_holder_ms=" + std::to_string(Board.NvmHolderMs));
    add(Board.TimerFrozen, "timer_frozen");
    add(Board.ShadowRamBankFlip, "shadow_ram_flip");
    add(Board.AutoLoadMismatches != 0, "autoload_mismatches=" + std::to_string(Board.AutoLoadMismatches));
    add(Board.AqEchoSilent, "aq_echo_silent");
    add(Board.Loopback != 0, "loopback=" + std::to_string(Board.Loopback));
    // add() receives its text ready made, so the value is read even when there is none; value_or
    // avoids an exception in that case and the text is then not used.
    add(Board.QueueNeverUp.has_value(), "queue_never_up=" + std::to_string(Board.QueueNeverUp.value_or(0)));
    add(Board.QueueNeverDown.has_value(), "queue_never_down=" + std::to_string(Board.QueueNeverDown.value_or(0)));
    add(Board.BitLostRegister.has_value(), "bit_lost_register=" + std::to_string(Board.BitLostRegister.value_or(0)));
    add(Board.EmptySwitch, "empty_switch");
    add(Board.CoreResetStuck, "core_reset_stuck");
    add(Board.DumpStuck, "dump_stuck");
    add(Board.Pe.Doorbell.has_value(), "pe_doorbell=" + std::to_string(Board.Pe.Doorbell.value_or(0)));
    add(Board.Pe.SdMax.has_value(), "pe_sd_max=" + std::to_string(Board.Pe.SdMax.value_or(0)));
    add(Board.Pe.QpMax.has_value(), "pe_qp_max=" + std::to_string(Board.Pe.QpMax.value_or(0)));
    add(Board.Pe.LatencyUs != 0, "pe_latency_us=" + std::to_string(Board.Pe.LatencyUs));
    // Printed in the form that set takes: the field says disabled, and the key for that is pe=0.
    add(Board.Pe.Disabled, "pe=0");
    add(Board.Pe.Unmappable, "pe_unmappable=1");
    if (!knobs.empty()) {
        std::printf("      firmware:%s\n", knobs.c_str());
    }
    const SimQorvLinkBoard& link = Board.Link;
    // Compares the whole link description with a default one, so a port nobody changed adds no
    // line. A new field in that struct takes part through its equality operator.
    if (link == SimQorvLinkBoard{}) {
        return;  // the default port says nothing
    }
    std::printf("      link: PHY type %u, speeds 0x%02x, abilities 0x%02x, FEC 0x%02x%s%s%s\n", link.PhyType, link.Speeds,
                link.Abilities, link.Fec, link.Down ? ", down" : "", link.NoMedia ? ", no media" : "",
                link.MdioStuck ? ", MDIO stuck" : "");
    // The faults of the external PHY are printed only with a part fitted. Set earlier, they stay
    // in the description but are not seen here.
    if (link.ExternalPhy != 0) {
        std::printf("      external PHY: part 0x%02x, storage on PHY ports 0x%x%s%s%s%s%s\n", link.ExternalPhy, link.PhyPorts,
                    link.PhyStuck ? ", stuck" : "", link.SidebandError ? ", sideband error" : "",
                    link.I2cRefused ? ", I2C reads refused" : "", link.I2cRejected ? ", I2C writes rejected" : "",
                    link.PhyChecksumBad ? ", bad firmware checksum" : "");
        std::printf("%s", SimQorvPhyFirmwareText(link).c_str());
    }
}

// Each slot's kind and what the last run left of it.
void PrintSlots(const SimHost& Host)
{
    bool first = true;
    for (const SimPcieFunction& port : Host.Pcie.Functions) {
        // Ports without a slot are passed over, and the heading waits for the first one that has a
        // slot, so a host with none prints nothing.
        if (!port.Slot) {
            continue;
        }
        if (first) {
            std::printf("PCI Express slots:\n");
            first = false;
        }
        const SimPcieSlot& slot = *port.Slot;
        std::string kind;
        // Each pair joins a capability flag with its name. The pair's deduced type turns the
        // literals of different lengths into plain pointers, so all three are of one type and can
        // stand in one list.
        for (const auto& [present, name] : {std::pair{slot.HotPlugCapable, "hot-plug"},
                                            std::pair{slot.PowerController, "power controller"},
                                            std::pair{slot.PowerIndicator, "power indicator"}}) {
            if (present) {
                kind += kind.empty() ? name : std::string(", ") + name;
            }
        }
        // The slot stores "powered off", so the two words are given in reverse order. A slot with
        // none of the three capabilities is called plain.
        std::printf("  %s  %s: card %s, power %s, indicator %s%s\n", port.Address.c_str(),
                    kind.empty() ? "plain" : kind.c_str(), YesNo(slot.Present, "present", "absent"),
                    YesNo(slot.PoweredOff, "off", "on"), SlotIndicatorName(slot.Indicator),
                    YesNo(slot.IgnoresPower, ", ignores power commands", ""));
    }
}

// Prints the whole state of a host and changes nothing in its saved description. All texts that
// need a device to be opened are made before the first line is printed, so an error yields just
// its one line and no half-printed report.
int Show(const std::vector<std::string>& Arguments)
{
    if (Arguments.size() != 1) {
        return Error("usage: vornsim show DIR");
    }
    SimHost host;
    std::string reason;
    if (!LoadHostDirectory(Arguments[0], &host, &reason)) {
        return Error(reason);
    }
    std::vector<std::string> deviceTexts;
    if (!DeviceTexts(Arguments[0], host, &deviceTexts, &reason)) {
        return Error(reason);
    }
    std::printf("Host %s\n", Arguments[0].c_str());
    std::printf("  System name: %s\n  User ID: %u\n  Shell: %s\n  Clock: %s\n  esxcli: %s\n", host.OsName.c_str(),
                host.Uid, host.Shell.c_str(), ClockModeName(host),
                YesNo(host.EsxcliPresent, "present", "missing"));
    std::printf("  Jx diagnostic driver: %s, %s, version %s\n", YesNo(host.Jx.Installed, "installed", "not installed"),
                YesNo(host.Jx.Loaded, "loaded", "not loaded"), host.Jx.Version.c_str());
    PrintFirmware(host.Firmware);
    std::printf("Drivers:\n");
    for (const DriverKind& kind : DriverKinds) {
        // The loop follows the order of DriverKinds and not of the host's own map, and skips
        // drivers the host does not have.
        const SimDriver* driver = host.FindDriver(kind.Name);
        if (driver == nullptr) {
            continue;
        }
        // "Not installed" takes the place of the loaded state, because the Present flag says
        // nothing about a driver whose files are missing. A kind with a signature name counts as
        // native.
        std::printf("  %-11s %-7s %-20s %s%s\n", kind.Name, YesNo(kind.SignatureName != nullptr, "native", "legacy"),
                    driver->Version.c_str(),
                    !driver->Installed ? "not installed" : YesNo(driver->Present, "loaded", "not loaded"),
                    YesNo(driver->VersionOverlong, ", unterminated version", ""));
    }
    std::printf("Devices:%s\n", host.Functions.empty() ? " none" : "");
    for (const SimFunction& function : host.Functions) {
        std::printf("  %s  %04x:%04x  subsystem %04x:%04x  revision %02x  class %06x  driver %s  %s  %s\n",
                    function.Address().c_str(), function.VendorId, function.DeviceId, function.SubsystemVendorId,
                    function.SubsystemId, function.Revision, function.ClassCode,
                    function.Driver.empty() ? "none" : function.Driver.c_str(),
                    function.Vmnic.empty() ? "-" : function.Vmnic.c_str(),
                    function.InProcBusPci() ? (IsNativeDriver(function.Driver) ? "proc+driver list" : "proc")
                                            : "driver list");
        for (size_t index = 0; index < PciBarCount; index++) {
            // Each BAR is optional, so the numbers printed can have gaps, which shows the true
            // register index.
            if (function.Bars[index]) {
                std::printf("      BAR%zu %s\n", index, BarText(*function.Bars[index]).c_str());
            }
        }
        std::printf("      nvm 0x%x shadow RAM 0x%x\n", function.NvmSize, function.ShadowRamSize);
        if (SimWireKnobsSet(function.Wire)) {
            std::printf("      wire:%s%s%s\n", function.Wire.Cable.empty() ? "" : " cable to ",
                        function.Wire.Cable.c_str(), SimWireFaultsText(function.Wire).c_str());
        }
        if (SimCableSet(function.Cable)) {
            std::printf("      cable: %s\n", SimCableText(function.Cable).c_str());
        }
        // The row is null both for a function of another family and for an ID the table does not
        // list, and neither prints the line. Index 0 of NicFamilies is the module-3 row and index
        // 1, used below, the module-0 row.
        if (const TolvaDeviceRow* row = IsTolvaFunction(function) ? TolvaDeviceOf(function.DeviceId) : nullptr) {
            PrintNicFunction(NicFamilies[0], function, row->Name, row->MacCode);
        }
        if (const GemraDeviceRow* row = IsGemraFunction(function) ? GemraDeviceOf(function.DeviceId) : nullptr) {
            PrintNicFunction(NicFamilies[1], function, row->Name, row->MacCode);
        }
        // The bridge is no module-0 LAN function and has no row in that table, so it gets its own
        // line with the two values that the lpc_base and vscc keys set.
        if (GemraIsLpcBridge(function)) {
            std::printf("      LPC bridge: lpc_base=0x%08X vscc=0x%08X\n", function.Gemra.GemraLpcBase,
                        function.Gemra.GemraVscc);
        }
        if (IsQorvFunction(function) && &QorvAdapterLead(host, function) == &function) {
            PrintQorvBoard(QorvBoard(host, function));  // the board's, once per adapter
        }
        // The position of the function in the host's list, taken from its address, is the index of
        // its text. This holds only while the loop variable is a reference; with a copy the
        // subtraction would be meaningless. fputs is used because the text may contain percent
        // signs.
        std::fputs(deviceTexts[static_cast<size_t>(&function - host.Functions.data())].c_str(), stdout);
    }
    PrintSlots(host);
    if (!host.WireCapture.empty()) {
        std::printf("Wire capture: %s\n", host.WireCapture.c_str());
    }
    const SimFaults& faults = host.Faults;
    // Lists the general NVM and table faults. The counters of the separate device families are not
    // part of this line.
    std::printf("Faults: busy=%u busy_again=%u reconfiguring=%u invoke_failures=%u broken_checksum=%s\n", faults.Busy,
                faults.BusyAgain, faults.Reconfiguring, faults.InvokeFailures, host.Firmware.BrokenChecksum.c_str());
    return ExitSuccess;
}

// Applies settings from left to right to a host in memory, then validates and saves it once. A bad
// key or value anywhere returns before the save, so no part of the command takes effect. Later
// settings see the result of earlier ones, which keys such as uvo.ADDR.phy_stuck depend on.
int Set(const std::vector<std::string>& Arguments)
{
    if (Arguments.size() < 2) {
        return Error("usage: vornsim set DIR KEY=VALUE...");
    }
    std::string reason;
    if (!IsHostDirectory(Arguments[0], &reason)) {
        return Error(reason);
    }
    // Taken before the host is read and held until the function returns, so that reading, changing
    // and writing are one step and a change by another process that takes the lock cannot be lost
    // in between.
    const SimHostLock lock(Arguments[0]);
    SimHost host;
    if (!LoadHostDirectory(Arguments[0], &host, &reason)) {
        return Error(reason);
    }
    // Kept to find out after the save which module-5 adapters were given a description that no
    // longer fits their stored NVM.
    const SimHost before = host;
    for (size_t index = 1; index < Arguments.size(); index++) {
        const std::string& setting = Arguments[index];
        // The first equals sign divides key from value, so a value may contain more of them.
        // Position 0 means an empty key, while an empty value is passed on for the key to judge.
        const size_t equals = setting.find('=');
        if (equals == std::string::npos || equals == 0) {
            return Error("\"" + setting + "\" is not KEY=VALUE");
        }
        const std::string key = setting.substr(0, equals);
        const std::string value = setting.substr(equals + 1);
        std::string field;
        if (!ApplySetting(host, key, value, &reason)) {
            return Error(reason);
        }
    }
    // Each key was checked on its own; this checks the host as a whole, after all settings are in.
    // A combination that is wrong only halfway through the command is therefore allowed.
    if (!ValidateHost(host, &reason) || !SaveHost(Arguments[0], host, &reason)) {
        return Error(reason);
    }
    // Runs after the save succeeded. Were the files removed first, a failed save would leave the
    // old description with its NVM contents gone.
    ForgetResizedQorvNvm(Arguments[0], before, host);
    return ExitSuccess;
}

// A combined image for a module-7 adapter: its flash as the board would start with it,
// with the firmware, security revision, device ID and netlist signature asked for.
int Image(const std::vector<std::string>& Arguments)
{
    const char* usage =
        "usage: vornsim image DIR ADDR OUT [--firmware X.Y.Z] [--srev N] [--device-id ID] [--unsigned-netlist]";
    // Directory, address and output file are fixed by position, so options can only follow them,
    // and parsing below starts at index 3.
    if (Arguments.size() < 3) {
        return Error(usage);
    }
    SimHost host;
    std::string reason;
    if (!LoadHostDirectory(Arguments[0], &host, &reason)) {
        return Error(reason);
    }
    std::string address;
    std::string field;
    // FamilyKeyTarget wants a full key, so one is put together with a made-up field. For address
    // 0000:3b:00.0 the key is "uvo.0000:3b:00.0.image", and the lookup splits it at the last dot
    // as usual. The result is the adapter's lead function.
    const SimFunction* target = FamilyKeyTarget(host, "uvo." + Arguments[1] + ".image", "uvo.", IsUvoFunction,
                                                &address, &field);
    if (target == nullptr) {
        return Error("no module-7 device at \"" + Arguments[1] + "\"");
    }
    SimUvoImageOptions options;
    for (size_t index = 3; index < Arguments.size(); index++) {
        const std::string& option = Arguments[index];
        // Options that need a value test this as part of their condition. An option at the end
        // without its value therefore matches no branch and gets the usage message.
        const bool hasValue = index + 1 < Arguments.size();
        uint64_t number = 0;
        // Options not given stay unset in SimUvoImageOptions, and the image is then built with
        // what the adapter's own description says.
        if (option == "--unsigned-netlist") {
            options.UnsignedNetlist = true;
        } else if (option == "--firmware" && hasValue) {
            std::array<uint8_t, 3> version{};
            if (!ParseVersion(Arguments[++index], &version)) {
                return Error("bad value \"" + Arguments[index] + "\" for --firmware (expected X.Y.Z)");
            }
            options.Firmware = version;
        } else if (option == "--srev" && hasValue) {
            if (!ParseCount(Arguments[++index], UINT32_MAX, &number)) {
                return Error("bad value \"" + Arguments[index] + "\" for --srev (expected a count)");
            }
            options.Srev = static_cast<uint32_t>(number);
        } else if (option == "--device-id" && hasValue) {
            if (!ParseUnsigned(Arguments[++index], UINT16_MAX, true, &number)) {
                return Error("bad value \"" + Arguments[index] + "\" for --device-id (expected a 16-bit ID)");
            }
            options.DeviceId = static_cast<uint16_t>(number);
        } else {
            return Error(usage);
        }
    }
    // A copy is changed here so that the host that was loaded stays as it is; the effective
    // description is filled in for the builder alone. This command saves no host.
    SimFunction function = *target;
    function.Uvo = UvoEffectiveDescription(*target);
    const std::vector<uint8_t> image = SimUvoBuildFlashImage(function, options);
    // The builder reports failure by an empty result. This is checked before the output file is
    // touched, so an older file with that name survives.
    if (image.empty()) {
        return Error("the NVM of " + target->Address() + " does not suit a module-7 image");
    }
    const std::string_view bytes(reinterpret_cast<const char*>(image.data()), image.size());
    // The image is viewed as characters without copying it, and the vector stays alive until the
    // write is over. The file is replaced as a whole, so no reader meets a partly written image.
    if (!WriteFileAtomically(Arguments[2], bytes, &reason)) {
        return Error(reason);
    }
    return ExitSuccess;
}

// Simulates a restart of the host: the Jx module is unloaded, interfaces come up, and each device
// family resets its registers and firmware through its own function. The saved host comes from the
// session at the end, because the devices change it as they start.
int Reboot(const std::vector<std::string>& Arguments)
{
    if (Arguments.size() != 1) {
        return Error("usage: vornsim reboot DIR");
    }
    std::string reason;
    if (!IsHostDirectory(Arguments[0], &reason)) {
        return Error(reason);
    }
    // Held for the whole reboot, device visits included, so that no other process that honours the
    // lock changes the host between the load and the save.
    const SimHostLock lock(Arguments[0]);
    SimHost host;
    if (!LoadHostDirectory(Arguments[0], &host, &reason)) {
        return Error(reason);
    }
    host.Jx.Loaded = false;
    for (SimFunction& function : host.Functions) {
        // Only the administrative state is set. The link state chosen with device.ADDR.link is not
        // touched.
        function.AdminUp = true;
    }
    // Module-7 and module-5 devices power up again: every function's registers at their
    // reset values; each adapter's one firmware, once, comes up again (a module-7 one
    // reloads its working copy and takes the pending port option).
    SimSession session;
    session.Directory = Arguments[0];
    // The session works on its own copy, taken after the two changes above. From here on
    // session.Host is the current one and the local host is out of date, which is why the saves
    // below use session.Host.
    session.Host = host;
    std::vector<std::string> applied;
    for (const SimFunction& function : session.Host.Functions) {
        // Each test looks at one family and a function belongs to at most one, so the others fall
        // through. The first failure ends the command, and functions later in the list are then
        // not restarted.
        if (IsQorvFunction(function) && !QorvReboot(session, function, &reason)) {
            return Error(function.Address() + ": " + reason);
        }
        // A module-3 function's registers come up at their reset values; its EEPROM and flash stay.
        if (IsTolvaFunction(function) && !TolvaReboot(session, function, &reason)) {
            return Error(function.Address() + ": " + reason);
        }
        if (IsGemraFunction(function) && !GemraReboot(session, function, &reason)) {
            return Error(function.Address() + ": " + reason);
        }
        // The rest of the loop is for module 7, whose restart is carried out here on the opened
        // device instead of in one family function.
        if (!IsUvoFunction(function)) {
            continue;
        }
        // There are two ways to fail: the visit itself, which fills reason, and the firmware
        // inside the callback, which can only leave its text in failure because the callback
        // returns nothing.
        std::string failure;
        bool pending = false;
        const bool done = WithUvoDevice(
            session, function,
            [&](SimUvoDevice& Device) {
                // All registers are replaced for every function, lead or not. The firmware, in
                // contrast, exists once per adapter and is started only with the lead below.
                Device.Registers.Replace(UvoResetRegisters(function));
                if (&UvoAdapterLead(session.Host, function) != &function) {
                    Device.Registers.Set(UVO_REG_MAILBOX_DESCRIPTOR, 0xFFFFFFFF);  // its mailbox comes up free
                    Device.Registers.Set(UVO_REG_MAILBOX_STAMP, 0);
                    Device.Registers.Set(UVO_REG_HICR, 0);
                    SimUvoFirmwareReset(Device, UVO_RESET_PF);  // the adapter's firmware state shows in its registers
                    return;
                }
                if (!SimUvoFirmwareReboot(Device, &failure, &pending)) {
                    // A failed start without a text gets a general one, because the test after the
                    // visit recognises a failure by a text that is not empty.
                    failure = failure.empty() ? "firmware did not come up" : failure;
                }
            },
            &reason);
        if (!done || !failure.empty()) {
            // The device's files already show what happened to it (a power loss while it
            // came up, say); the faults it used up stay used up, or every later reboot
            // would meet the same armed fault again and the device could never come back.
            if (done) {
                std::string ignored;
                // The reason of this save is dropped on purpose: the error worth reporting is the
                // start that failed.
                SaveHost(Arguments[0], session.Host, &ignored);
            }
            return Error(function.Address() + ": " + (done ? failure : reason));
        }
        // True only when the lead's firmware took a waiting port option, so each adapter appears
        // at most once in the list, under its lead's address.
        if (pending) {
            applied.push_back(function.Address());
        }
    }
    // Done after the loop, because it may change which functions the host has and the loop above
    // walks that same list.
    QorvFitFunctionsToPorts(session.Host);   // a module-5 adapter runs the PFs of the link mode it took
    // Saved before anything is printed, so the success messages below appear only when the reboot
    // has really been recorded.
    if (!SaveHost(Arguments[0], session.Host, &reason)) {
        return Error(reason);
    }
    if (applied.empty()) {
        std::printf("Host rebooted: no adapter had pending settings.\n");
    }
    for (const std::string& address : applied) {
        std::printf("Host rebooted: %s took its pending port option.\n", address.c_str());
    }
    return ExitSuccess;
}

// Prints the counters by name and, with --reset, empties them afterwards. The values are printed
// first, so a reset also shows what it threw away, and if emptying fails the numbers are already
// on the screen.
int Counters(const std::vector<std::string>& Arguments)
{
    // The option has to stand in second place and be the only one. Two arguments with anything
    // else in second place lead to the usage message below.
    const bool reset = Arguments.size() == 2 && Arguments[1] == "--reset";
    if (Arguments.empty() || Arguments.size() > 2 || (Arguments.size() == 2 && !reset)) {
        return Error("usage: vornsim counters DIR [--reset]");
    }
    std::string reason;
    if (!IsHostDirectory(Arguments[0], &reason)) {
        return Error(reason);
    }
    SimCounters counters;
    if (!LoadCounters(Arguments[0], &counters, &reason)) {
        return Error(reason);
    }
    for (const auto& [name, value] : counters) {
        std::printf("%s %llu\n", name.c_str(), static_cast<unsigned long long>(value));
    }
    if (counters.empty()) {
        std::printf("No counters.\n");
    }
    if (reset && !SaveCounters(Arguments[0], SimCounters{}, &reason)) {
        return Error(reason);
    }
    return ExitSuccess;
}

// Links a word on the command line to its handler. Each handler gets the arguments after the verb,
// checks their number itself and returns the exit code.
struct Verb {
    const char* Name;
    int (*Run)(const std::vector<std::string>&);
};
// A verb added here works at once, but the help text at the top is written by hand and needs its
// own line.
constexpr Verb Verbs[] = {
    {"create", Create}, {"presets", ListPresets}, {"show", Show},
    {"set", Set},       {"reboot", Reboot},       {"counters", Counters}, {"image", Image},
};

// Picks the handler by exact name. Help is answered first because it is no entry of the table and
// needs no host directory.
int RunVerb(int argc, char** argv)
{
    if (argc < 2) {
        return Error("no verb given (see vornsim --help)");
    }
    const std::string verb = argv[1];
    if (verb == "--help" || verb == "-h" || verb == "help") {
        PrintHelp();
        return ExitSuccess;
    }
    // argv[0] is the program and argv[1] the verb, so the arguments start at 2. The check for a
    // missing verb above guarantees that this range is valid, and with nothing after the verb it
    // is empty.
    const std::vector<std::string> arguments(argv + 2, argv + argc);
    for (const Verb& entry : Verbs) {
        if (verb == entry.Name) {
            return entry.Run(arguments);
        }
    }
    return Error("unknown verb \"" + verb + "\" (see vornsim --help)");
}

}  // namespace

// A failure nothing below expected (a file system error, memory) is one line too.
int main(int argc, char** argv)
{
    // Handlers report the failures they expect by their return value. What the standard library
    // throws, for example from file system calls made without an error code, ends here and is
    // turned into the same single line and exit code.
    try {
        return RunVerb(argc, argv);
    } catch (const std::exception& error) {
        return Error(error.what());
    }
}
