/* Winsock 2 TCP/IP additions (inet_pton and friends come from the host). */
#pragma once
#include <winsock2.h>
