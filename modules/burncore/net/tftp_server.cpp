// The PC's side of one TFTP transfer: the request from the device, the option acknowledgement,
// and the DATA blocks in either direction. Each transfer owns its two sockets (request port and
// data port) from its start to its end; waits are timed here against the tick count, with a
// 1 ms socket time-out under them.
#include "burn_net.h"

#include <winsock2.h>

#include <module_common.h>

namespace {

// Serves one TFTP transfer to the device, which acts as the client. Its write request brings data
// to the PC through tftp_dev_read; its read request fetches data through tftp_dev_write. Both
// follow the same order: session_begin binds the two sockets, request_phase answers the request
// and stores the device's address, the block loop runs on the data socket, and session_end
// releases what was taken. A non-zero result skips the later phases but not session_end.
#define TFTP_RRQ 1
#define TFTP_WRQ 2
#define TFTP_DATA 3
#define TFTP_ACK 4
#define TFTP_OACK 6
#define PACKET_LEN 2048

// The literal is split wherever a digit follows \0, because \0 and 1 written together would be
// read as the single octal escape \01. The first two bytes are opcode 6, high byte first, and the
// terminator after 1468 is sent too.
const char oack[] =
    "\0\6timeout\0"
    "1\0"
    "blksize\0"
    "1468";  // 25 bytes with the last terminator

struct tftp_session {
    SOCKET req;
    SOCKET data;
    uint8_t *in;
    uint8_t *out;
    sockaddr_in peer; /* the device, from its request */
    bool started;
};

uint16_t get16(const uint8_t *at) {
    return (uint16_t)(at[0] << 8 | at[1]);
}
void put16(uint8_t *at, uint16_t v) {
    at[0] = (uint8_t)(v >> 8);
    at[1] = (uint8_t)v;
}

SOCKET bound_socket(const char *ip, uint16_t port, const char *caller) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        LogPrint("socket create error\n");
        return INVALID_SOCKET;
    }
    // Winsock takes this time-out as a DWORD in milliseconds. The short value brings recvfrom back
    // often enough for receive to check its own deadline.
    DWORD timeout = 1;
    if (setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char *)&timeout, sizeof timeout) != 0)
        LogPrint("timeout set failed!\n");
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = inet_addr(ip);
    if (bind(s, (const sockaddr *)&address, sizeof address) != 0) {
        LogPrint("bind err=%d\n", WSAGetLastError());
        LogPrint("Err: %s %d port %d\n", caller, __LINE__, port);
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// Accepts a session that stopped at any step of session_begin: null buffers, INVALID_SOCKET and a
// false started mark what was not obtained.
void session_end(tftp_session *t) {
    if (t->in) __MemFree(t->in);
    if (t->out) __MemFree(t->out);
    t->in = t->out = NULL;
    Sleep(3);
    if (t->started) WSACleanup();
    if (t->req != INVALID_SOCKET) closesocket(t->req);
    if (t->data != INVALID_SOCKET) closesocket(t->data);
}

// On failure, what was already obtained stays in the session, so the caller must run session_end
// whatever the result.
int session_begin(tftp_session *t, net_dev *dev, uint16_t data_port, const char *caller) {
    memset(t, 0, sizeof *t);
    // Zero is not the mark for a missing socket, so both need INVALID_SOCKET before the first step
    // that can fail.
    t->req = t->data = INVALID_SOCKET;
    t->in = (uint8_t *)__MemAlloc(PACKET_LEN);
    t->out = (uint8_t *)__MemAlloc(PACKET_LEN);
    if (t->in == NULL || t->out == NULL) {
        LogPrint("Err: %s %d\n", caller, __LINE__);
        return __LINE__;
    }
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 0), &wsa) != 0) {
        LogPrint("WSAStartup error\n");
        return __LINE__;
    }
    t->started = true;
    char ip[16];
    memset(ip, 0, sizeof ip);
    memcpy(ip, dev->pc_ip, sizeof ip - 1);  // dotted IPv4 text is at most 15 characters
    t->req = bound_socket(ip, dev->req_port, caller);
    // The data port is bound before the request is answered, so packets the device sends there
    // right after the acknowledgement find a socket.
    t->data = bound_socket(ip, data_port, caller);
    if (t->req == INVALID_SOCKET || t->data == INVALID_SOCKET) return __LINE__;
    return 0;
}

// One packet from s within wait_ms (0: no limit); its length, or -1 on time-out.
int receive(SOCKET s, uint8_t *buf, uint32_t wait_ms, sockaddr_in *from) {
    ULONGLONG start = GetTickCount64();
    for (;;) {
        sockaddr_in sender;
        int size = sizeof sender;
        int n = recvfrom(s, (char *)buf, PACKET_LEN, 0, (sockaddr *)&sender, &size);
        if (n >= 0) {
            if (from) *from = sender;
            return n;
        }
        if (wait_ms != 0 && GetTickCount64() - start >= wait_ms) return -1;
    }
}

int send_to(SOCKET s, const void *buf, int len, const sockaddr_in *to) {
    return sendto(s, (const char *)buf, len, 0, (const sockaddr *)to, sizeof *to) == len ? 0 : __LINE__;
}

// The device's request (`opcode`) answered with the option acknowledgement, repeated requests
// answered again, until 600 ms pass without one after a successful answer.
int request_phase(tftp_session *t, uint16_t opcode, const char *caller) {
    bool answered = false;
    ULONGLONG first_wait = GetTickCount64();
    for (;;) {
        sockaddr_in from;
        // Before the first answer the waits are short and first_wait keeps the long limit,
        // NET_REQUEST_WAIT_MS. Afterwards a single wait of NET_WAIT_MS decides that the device is
        // quiet.
        int n = receive(t->req, t->in, answered ? NET_WAIT_MS : 1, &from);
        if (n < 0) {
            if (answered) return 0;  // the device is quiet: it has the acknowledgement
            if (GetTickCount64() - first_wait >= NET_REQUEST_WAIT_MS) {
                LogPrint("Err %s %d no request from the device in %d ms\n", caller, __LINE__, NET_REQUEST_WAIT_MS);
                return __LINE__;
            }
            continue;
        }
        if (answered) LogPrint("Err %s %d\n", caller, __LINE__);  // a repeated request
        if (tftp_request_opcode(t->in, n) != opcode) {
            LogPrint("Err %s %d opcode %d\n", caller, __LINE__, tftp_request_opcode(t->in, n));
            return __LINE__;
        }
        t->peer = from;
        // The acknowledgement leaves from the data socket, so its source port tells the device
        // where the transfer goes on. A failed send leaves answered unchanged.
        if (send_to(t->data, oack, sizeof oack, &t->peer) == 0) answered = true;
    }
}

}  // namespace

int tftp_dev_read(net_dev *dev, void *dst, uint32_t len) {
    if (dev == NULL || (dst == NULL && len != 0)) {
        LogPrint("Err %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    tftp_session t;
    int ret = session_begin(&t, dev, NET_PORT_DEV_TO_PC, __func__);
    if (ret == 0) ret = request_phase(&t, TFTP_WRQ, __func__);
    uint32_t crv_len = 0;
    while (ret == 0) {
        int try_cnt = 0;
        int n = -1;
        for (; try_cnt < NET_TRIES; ++try_cnt) {
            n = receive(t.data, t.in, NET_WAIT_MS, NULL);
            if (n < 0) continue;
            uint32_t payload = tftp_take_data(t.in, n, (uint8_t *)dst + crv_len, len - crv_len);
            // Recomputed from the bytes kept, so a block cut at the end of dst counts as short.
            // With len 2000 the second 1468-byte block keeps 532 bytes, n becomes 536 and the
            // transfer ends.
            n = (int)payload + 4;
            uint8_t ack[4] = {0, TFTP_ACK, t.in[2], t.in[3]};
            if (send_to(t.data, ack, sizeof ack, &t.peer) != 0) {
                LogPrint("Warn %s %d try_cnt %d\n", __func__, __LINE__, try_cnt);
                n = -1;
                continue;
            }
            // Advanced after the acknowledgement has gone out; if that send fails, the next block
            // received goes to the same place in dst.
            crv_len += payload;
            break;
        }
        if (try_cnt == NET_TRIES) {
            LogPrint("Warn %s %d try_cnt %d ret %d crv_len %d \n", __func__, __LINE__, try_cnt, n, (int)crv_len);
            ret = __LINE__;
            break;
        }
        if (n != NET_BLOCK_LEN) break;  // a short block ends the transfer
    }
    session_end(&t);
    return ret;
}

int tftp_dev_write(net_dev *dev, const void *src, uint32_t len) {
    if (dev == NULL || (src == NULL && len != 0)) {
        LogPrint("Err %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    tftp_session t;
    int ret = session_begin(&t, dev, NET_PORT_PC_TO_DEV, __func__);
    if (ret == 0) ret = request_phase(&t, TFTP_RRQ, __func__);
    if (ret == 0) {
        // The device acknowledges the option acknowledgement with block 0.
        int attempt = 0;
        for (; attempt < NET_TRIES; ++attempt) {
            int n = receive(t.data, t.in, NET_WAIT_MS, NULL);
            if (n >= 4 && get16(t.in) == TFTP_ACK && t.in[3] == 0) break;
        }
        if (attempt == NET_TRIES) {
            ret = __LINE__;
            LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        }
    }
    // Raised before use, so the first data block is 1, after the acknowledged block 0. As a 16-bit
    // value it goes from 65535 back to 0.
    uint16_t data_tag = 0;
    const bool acknowledged = len > NET_BLOCK_DATA - 1;  // short transfers wait for no acknowledgement
    for (uint32_t done = 0; ret == 0 && done < len;) {
        uint32_t piece = len - done < NET_BLOCK_DATA ? len - done : NET_BLOCK_DATA;
        ++data_tag;
        put16(t.out, TFTP_DATA);
        put16(t.out + 2, data_tag);
        memcpy(t.out + 4, (const uint8_t *)src + done, piece);
        int try_cnt = 0;
        for (; try_cnt < NET_TRIES; ++try_cnt) {
            ++total_cnt;
            // Another try sends the same bytes under the same tag, since t.out, data_tag and done
            // change outside this loop.
            if (send_to(t.data, t.out, (int)piece + 4, &t.peer) != 0) {
                ++er_cnt;
                continue;
            }
            if (!acknowledged || receive(t.data, t.in, NET_WAIT_MS, NULL) >= 0) break;
            LogPrint("Warn %s %d try_cnt %d xfer_len %d data_tag %d\n", __func__, __LINE__, try_cnt, (int)len,
                     data_tag);
        }
        if (try_cnt == NET_TRIES) {
            ret = __LINE__;
            LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
            break;
        }
        done += piece;
    }
    // The receiver takes a short block as the end. With 1468 data bytes to a block, 2936 bytes go
    // as blocks 1 and 2 and then an empty block 3. Length 0 skips the loop and sends just an empty
    // block 1.
    if (ret == 0 && len % NET_BLOCK_DATA == 0) {
        // A length of whole blocks is ended by an empty block.
        ++data_tag;
        put16(t.out, TFTP_DATA);
        put16(t.out + 2, data_tag);
        if (send_to(t.data, t.out, 4, &t.peer) != 0) {
            LogPrint("Warn %s %d tag %d\n", __func__, __LINE__, data_tag);
            ret = __LINE__;
        }
    }
    session_end(&t);
    return ret;
}
