// The host's burn-mode verbs: Ruvel runs in the host with the burn-mode devices on its bus.
//
//   "driver.open", "driver.ioctl", "driver.close"   a program's file on the driver's interface
//                                                   path (compat/driver_wire.h)
//   "burn.plug"     target: a unit name (the same name plugs the same unit again: its private
//                   area and stores stay); payload: options "stage=loader|main start=0|1
//                   dram_id_addr=N dram_id=N" (the DRAM id word in memory, for a new unit)
//                   and its storage "storage=mmc|nor|spinand capacity=BYTES page=BYTES oob=BYTES
//                   nftl=BYTES spnd_ver=N id0=N id1=N" (burndev/burn_storage.h);
//                   reply: the interface path
//   "burn.start"    target: an interface path; the start request of a device plugged with start=0
//   "burn.unplug"   target: an interface path; the device is pulled and removed
//   "burn.remove"   target: an interface path; the removal request only, on a thread of its own
//                   (it waits for the requests in progress)
//   "burn.pull"     target: an interface path; the device leaves the bus (transfers end)
//   "burn.fault"    target: an interface path; payload: "stall_out=N stall_in=N short_read=N
//                   wrong_status=N wrong_signature=1 silent=0|1 silent_after=N
//                   silent_after_writes=N" (burndev::faults_s),
//                   which replace the faults in force, or change only the named ones with
//                   "keep=1"; reply: the faults now in force, in the payload's form
//   "burn.held"     target: an interface path; reply: the reads that found the device silent
//                   and were held unanswered, so far (decimal)
//   "burn.list"     reply: the plugged interface paths, one per line
//   "burn.wait"     target: a unit name; payload: an enumeration count; waits until the unit is
//                   plugged after that count; reply: its path
//   "burn.count"    reply: the number of enumerations so far
//   "burn.log"      reply: the driver's debugger output since the last call
//   "burn.vendor"   target: an interface path; reply: the vendor requests the device received
//   "burn.private"  target: a unit name; reply: its 64-byte private area
//   "burn.peek"     target: a unit name; payload "TARGET ADDRESS LENGTH [MODE]" (decimal; MODE
//                   picks a SPI-NAND area: 2 the NFTL area, 6 the spare bytes); reply: the bytes
//   "burn.runs"     target: a unit name; reply: the addresses it ran, "ADDRESS ARGUMENT" (decimal)
//                   per line, in order
//   "burn.commands" target: a unit name; reply: the command blocks it accepted, "CODE ADDRESS
//                   LENGTH FLAGS" (decimal) per line, in order
//   "burn.clock"    payload: milliseconds (decimal): the devices' clock reads that from now on
//                   (delayed writes of tagged programs land by it); "host": the host's tick
//                   count again (GetTickCount64, the default)
//   "burn.setup"    target: a unit name; payload: "sec_ver=N sec_flag=N sec_hash=HEX check=normal|
//                   unsupported|corrupt pmc_stat=ADDR pmc_lock=ADDR pmc_key=N pmc_lock_value=N
//                   efuse=1" (the chip's security state, power-management registers and key,
//                   check-code mode; efuse=1 opens the security store without the program); a
//                   root hash holds at most 496 bytes (one security record); reply on refusal:
//                   the option refused and why
//   "burn.state"    target: a unit name; reply: "sec_ver=", "sec_flag=", "sec_hash=" (hex),
//                   "sec_records=" (the accepted record commands in hex, in order), "pmc_stat=",
//                   "pmc_lock=", "options=" (option programs run) and "end=" lines
// A camera that restarts into burn mode comes back as the unit named by its device path, one
// enumeration of it at a time. Unplugged or plugged by the camera's name or path ("plug",
// "unplug"), a camera in burn mode leaves burn mode: its unit goes off the bus, and a plug brings
// the camera back. "list" adds a block per burn-mode device on the bus after the state:
//   burn_device / name PRODUCT / path INTERFACE-PATH / stage loader|main / end   (one per line)
// Every burn-mode device that arrives is bound to the newest staged driver package that lists its
// hardware id (compat/driver_store.h); that writes the machine's driver key, so the host runs as
// the system does, elevated.
//
// A scenario may list burn-mode devices, plugged when the host starts (a unit each):
//   "burn_devices": [{"name": "burner", "stage": "loader" | "main", "present": true,
//                     "dram_id_addr": 0, "dram_id": 0}]
#pragma once

#include "devhost/device_host.h"

#include <string>

namespace devhost {

// Loads the driver, registers the verbs and plugs the present burn-mode devices of the scenario
// text (JSON; empty: none). False with a message when the scenario's burn devices are wrong.
bool register_burn_verbs(device_host &host, const std::string &scenario_text, std::string &error);

}  // namespace devhost
