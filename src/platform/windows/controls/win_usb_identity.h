// A camera's USB identity on Windows: the device node behind its interface path, the USB device
// node above it, the hub's descriptor request for that device, and from the descriptors its
// serial number and extension units, matched to the capture filter's topology nodes.
#pragma once

#include <cstdint>

#include <dshow.h>
#include <cfgmgr32.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include "platform/usb/xu_unit.h"

namespace platform {

// CM_Locate_DevNodeW of the instance id behind the path; 0 when there is none.
DEVINST device_node_of_path(const QString &device_path);

// The setup class name of a node (CM_DRP_CLASS); empty when it cannot be read.
QString usb_device_class_of(DEVINST node);

// The first node of class "USB" among the node and its ancestors (32 nodes at most); 0 for none.
DEVINST usb_device_node_of(DEVINST node);

// One descriptor of the USB device through its hub (IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION).
bool read_usb_descriptor(DEVINST usb_device_node, std::uint8_t type, std::uint8_t index, std::uint16_t w_index,
                         QByteArray &out);

QString usb_serial_number_of_path(const QString &device_path);

// The extension units of the descriptor, node unknown, nothing probed.
QList<xu_unit_s> usb_xu_units_of_path(const QString &device_path);

// The descriptor's units matched to the filter's nodes and probed; empty for a null filter.
QList<xu_unit_s> list_xu_units_of_path(IBaseFilter *filter, const QString &device_path);

// Units are known only from the USB descriptor: always empty.
QList<xu_unit_s> list_xu_units_of_filter(IBaseFilter *filter);

// The units matched to the filter's nodes and probed through its IKsControl; unchanged without.
QList<xu_unit_s> build_xu_unit_list(IBaseFilter *filter, const QList<xu_unit_s> &units);

}  // namespace platform
