/* compat's device-node store: the machine's plug-and-play device tree, as the set-up API
   (setupapi.h) and the configuration manager (cfgmgr32.h) report it and as the driver installer
   stand-in (pnputil.exe) binds drivers to it. Not platform calls: the device host adds and removes
   nodes through these functions, the platform calls read them.

   Store: one text file per device node in "<root>/devices/nodes", named after the device
   instance id with every "\" replaced by "#" and ".node" appended. One "key=value" line each;
   keys that may repeat are marked (*):

     instance_id=USB\VID_6C1D&PID_2018\0001
     parent=USB\ROOT_HUB30\4&1A2B3C4D&0&0          (empty or absent for a root node)
     hardware_id=USB\VID_6C1D&PID_2018&REV_0100    (*) most specific first
     compatible_id=USB\Class_FF                    (*)
     class=USB                                     setup class name
     class_guid={36FC9E60-C465-11CF-8056-444553540000}
     description=USB Device
     friendly_name=...
     address=3                                     port on the parent hub
     present=1                                     0: known to the system but unplugged
     service=Ruvel                                 function driver bound to the node, if any
     driver={36FC9E60-C465-11CF-8056-444553540000}\0000   its driver key under the class key
     interface={D21B9083-2A1B-4E22-BF72-AF1400E962FA} \\?\usb#vid_6c1d&pid_2018#0001#{...}   (*)

   An interface line holds the interface class, one blank and the device path. A file is replaced
   as a whole (written beside and renamed), so a reader never sees half a node. */
#pragma once
#include <minwindef.h>
#include <guiddef.h>

#ifdef __cplusplus
#include <string>
#include <vector>

namespace compat {

struct device_interface_s {
  GUID interface_class{};
  std::string path;
};

struct device_node_s {
  std::string instance_id;
  std::string parent;
  std::vector<std::string> hardware_ids;
  std::vector<std::string> compatible_ids;
  std::string class_name;
  std::string class_guid;
  std::string description;
  std::string friendly_name;
  DWORD address = 0;
  bool present = true;
  std::string service;
  std::string driver;
  std::vector<device_interface_s> interfaces;
};

/* "<root>/devices/nodes" (host path); created when missing. */
std::string device_nodes_folder();

/* Every node of the store, ordered by instance id (without regard to case). */
std::vector<device_node_s> load_device_nodes();

/* The node with that instance id (compared without regard to case); false when there is none. */
bool load_device_node(const std::string &instance_id, device_node_s &node);

/* Adds the node or replaces the one with the same instance id. */
bool save_device_node(const device_node_s &node);

/* Removes the node; false when there was none. */
bool remove_device_node(const std::string &instance_id);

}  // namespace compat
#endif
