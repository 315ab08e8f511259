/* Ruvel's user-mode contract: the device interface class, the control codes and the records they
   carry. Shared by the driver and by every program that talks to it. */
#pragma once
#include <minwindef.h>
#include <guiddef.h>
#include <winioctl.h>

/* {D21B9083-2A1B-4E22-BF72-AF1400E962FA} */
DEFINE_GUID(GUID_DEVINTERFACE_PKG_USB, 0xD21B9083, 0x2A1B, 0x4E22, 0xBF, 0x72, 0xAF, 0x14, 0x00, 0xE9, 0x62, 0xFA);

#define PKG_IOCTL_INDEX 0x800
#define IOCTL_PKG_GET_DEVICE_DESCRIPTOR CTL_CODE(FILE_DEVICE_UNKNOWN, 0x804, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_PKG_GET_CONFIGURATION_DESCRIPTOR CTL_CODE(FILE_DEVICE_UNKNOWN, 0x805, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_PKG_GET_STRING_DESCRIPTOR CTL_CODE(FILE_DEVICE_UNKNOWN, 0x806, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_PKG_VENDOR_REQUEST CTL_CODE(FILE_DEVICE_UNKNOWN, 0x807, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_PKG_BULK_OUT CTL_CODE(FILE_DEVICE_UNKNOWN, 0x823, METHOD_OUT_DIRECT, FILE_ANY_ACCESS)
#define IOCTL_PKG_BULK_IN CTL_CODE(FILE_DEVICE_UNKNOWN, 0x824, METHOD_IN_DIRECT, FILE_ANY_ACCESS)
#define IOCTL_PKG_QUERY_INFO CTL_CODE(FILE_DEVICE_UNKNOWN, 0x80C, METHOD_OUT_DIRECT, FILE_ANY_ACCESS)
/* Older codes that move bulk data exactly as IOCTL_PKG_BULK_OUT and IOCTL_PKG_BULK_IN. */
#define IOCTL_PKG_BULK_OUT_808 CTL_CODE(FILE_DEVICE_UNKNOWN, 0x808, METHOD_OUT_DIRECT, FILE_ANY_ACCESS)
#define IOCTL_PKG_BULK_OUT_80A CTL_CODE(FILE_DEVICE_UNKNOWN, 0x80A, METHOD_OUT_DIRECT, FILE_ANY_ACCESS)
#define IOCTL_PKG_BULK_IN_809 CTL_CODE(FILE_DEVICE_UNKNOWN, 0x809, METHOD_IN_DIRECT, FILE_ANY_ACCESS)
#define IOCTL_PKG_BULK_IN_80B CTL_CODE(FILE_DEVICE_UNKNOWN, 0x80B, METHOD_IN_DIRECT, FILE_ANY_ACCESS)

#pragma pack(push, 1)
/* Input of IOCTL_PKG_GET_STRING_DESCRIPTOR: exactly 4 bytes. */
typedef struct _GET_STRING_DESCRIPTOR_IN {
  UCHAR Index;
  UCHAR Reserved;
  USHORT LanguageId;
} GET_STRING_DESCRIPTOR_IN, *PGET_STRING_DESCRIPTOR_IN;

/* Input of IOCTL_PKG_VENDOR_REQUEST (10 bytes). */
typedef struct _VENDOR_REQUEST_IN {
  USHORT bRequest; /* its low byte is sent */
  USHORT wValue;
  USHORT wIndex;
  USHORT wLength;
  UCHAR direction; /* non-zero: device to host */
  UCHAR bData;     /* the data of a one-byte host-to-device request */
} VENDOR_REQUEST_IN, *PVENDOR_REQUEST_IN;
#pragma pack(pop)

/* Queries of IOCTL_PKG_QUERY_INFO and the result codes in the record. */
enum { eQueryInterfaceInfo = 1, eQueryPipeInfo = 2 };
enum {
  QUERY_INFO_DONE = 100,
  QUERY_INFO_NO_INTERFACE = 1,
  QUERY_INFO_NO_EXTENSION = 2,
  QUERY_INFO_NO_PIPES = 4,
  QUERY_INFO_PIPE_QUERY_NO_PIPES = 5,
  QUERY_INFO_PIPE_OUT_OF_RANGE = 6,
  QUERY_INFO_PIPE_OBJECT_MISSING = 7,
  QUERY_INFO_PIPE_INFO_MISSING = 8
};

/* A pipe as IOCTL_PKG_QUERY_INFO reports it (24 bytes; the 64-bit USBD pipe information). */
typedef struct _PKG_PIPE_INFO {
  USHORT MaximumPacketSize;
  UCHAR EndpointAddress;
  UCHAR Interval;
  ULONG PipeType; /* 0 control, 1 isochronous, 2 bulk, 3 interrupt */
  ULONGLONG PipeHandle;
  ULONG MaximumTransferSize;
  ULONG PipeFlags;
} PKG_PIPE_INFO, *PPKG_PIPE_INFO;

/* The 96-byte query record: input of IOCTL_PKG_QUERY_INFO, filled by the driver. */
typedef struct _QUERY_INFO {
  ULONG Query;
  ULONG Reserved0;
  USHORT InterfaceLength;
  UCHAR InterfaceNumber;
  UCHAR AlternateSetting;
  UCHAR Class;
  UCHAR SubClass;
  UCHAR Protocol;
  UCHAR Reserved1;
  ULONGLONG InterfaceHandle;
  ULONG NumberOfPipes;
  UCHAR Reserved2[28];
  ULONG PipeIndex;
  ULONG Reserved3;
  PKG_PIPE_INFO Pipe;
  ULONG Result;
  ULONG Reserved4;
} QUERY_INFO, *PQUERY_INFO;

#ifdef __cplusplus
static_assert(sizeof(GET_STRING_DESCRIPTOR_IN) == 4 && sizeof(VENDOR_REQUEST_IN) == 10, "request records");
static_assert(sizeof(PKG_PIPE_INFO) == 24 && sizeof(QUERY_INFO) == 96, "query records");
static_assert(offsetof(QUERY_INFO, InterfaceLength) == 8 && offsetof(QUERY_INFO, InterfaceHandle) == 16 &&
                  offsetof(QUERY_INFO, NumberOfPipes) == 24 && offsetof(QUERY_INFO, PipeIndex) == 56 &&
                  offsetof(QUERY_INFO, Pipe) == 64 && offsetof(QUERY_INFO, Result) == 88,
              "query record offsets");
static_assert(offsetof(PKG_PIPE_INFO, PipeType) == 4 && offsetof(PKG_PIPE_INFO, PipeHandle) == 8 &&
                  offsetof(PKG_PIPE_INFO, MaximumTransferSize) == 16,
              "pipe record offsets");
static_assert(IOCTL_PKG_GET_DEVICE_DESCRIPTOR == 0x222010 && IOCTL_PKG_GET_CONFIGURATION_DESCRIPTOR == 0x222014 &&
                  IOCTL_PKG_GET_STRING_DESCRIPTOR == 0x222018 && IOCTL_PKG_VENDOR_REQUEST == 0x22201C &&
                  IOCTL_PKG_BULK_OUT == 0x22208E && IOCTL_PKG_BULK_IN == 0x222091 && IOCTL_PKG_QUERY_INFO == 0x222032,
              "control codes");
static_assert(IOCTL_PKG_BULK_OUT_808 == 0x222022 && IOCTL_PKG_BULK_OUT_80A == 0x22202A &&
                  IOCTL_PKG_BULK_IN_809 == 0x222025 && IOCTL_PKG_BULK_IN_80B == 0x22202D,
              "bulk aliases");
#endif
