/* Video capture topology of kernel-streaming filters: IKsTopologyInfo and the connection record
   it reports. */
#pragma once
#include <unknwn.h>
#include <guiddef.h>

#ifndef COMPAT_KSTOPOLOGY_CONNECTION_DEFINED
#define COMPAT_KSTOPOLOGY_CONNECTION_DEFINED
/* One edge of a filter's topology; KSFILTER_NODE as a node means one of the filter's own pins. */
#define KSFILTER_NODE ((ULONG)-1)
typedef struct {
  ULONG FromNode;
  ULONG FromNodePin;
  ULONG ToNode;
  ULONG ToNodePin;
} KSTOPOLOGY_CONNECTION, *PKSTOPOLOGY_CONNECTION;
#ifdef __cplusplus
static_assert(sizeof(KSTOPOLOGY_CONNECTION) == 16, "KSTOPOLOGY_CONNECTION is 16 bytes");
#endif
#endif

DEFINE_GUID(IID_IKsTopologyInfo, 0x720d4ac0, 0x7533, 0x11d0, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00);

#ifdef __cplusplus
struct IKsTopologyInfo : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_NumCategories(DWORD *pdwNumCategories) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Category(DWORD dwIndex, GUID *pCategory) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NumConnections(DWORD *pdwNumConnections) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ConnectionInfo(DWORD dwIndex, KSTOPOLOGY_CONNECTION *pConnectionInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NodeName(DWORD dwNodeId, WCHAR *pwchNodeName, DWORD dwBufSize,
                                                 DWORD *pdwNameLen) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NumNodes(DWORD *pdwNumNodes) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NodeType(DWORD dwNodeId, GUID *pNodeType) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateNodeInstance(DWORD dwNodeId, REFIID iid, void **ppvObject) = 0;
};
#endif
