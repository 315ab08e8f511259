// What the PC takes from the device's TFTP packets: the opcode of a request and the data of a
// DATA block, cut to the room the transfer has left.
#include "burn_net.h"

#include <string.h>

int tftp_request_opcode(const uint8_t *packet, int n) {
    return packet == NULL || n < 2 ? -1 : (int)(packet[0] << 8 | packet[1]);
}

uint32_t tftp_take_data(const uint8_t *packet, int n, uint8_t *dst, uint32_t space) {
    if (packet == NULL || n <= 4) return 0;  // a runt or empty block carries no data
    uint32_t payload = (uint32_t)n - 4;
    if (payload > space) payload = space;  // the excess is dropped
    if (payload > 0) memcpy(dst, packet + 4, payload);
    return payload;
}
