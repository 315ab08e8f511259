// The listener interface's meta-object: its signal is defined by moc from the header.
#include "platform/hotplug_listener_i.h"

#include "moc_hotplug_listener_i.cpp"
