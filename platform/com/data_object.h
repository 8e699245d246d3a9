#pragma once
// A data object that holds global memory blocks by format: what a file
// manager (our host) hands an extension as the selection or the dropped
// files, and what other components fill with SetData. GetData gives the
// caller a copy of the block to free with ReleaseStgMedium.

#include "platform/com/com.h"

namespace plat {

// A new empty object with one reference.
ORVANE_API HRESULT CreateDataObject(IDataObject** out);
// Hands the block to the object under the format (the object frees it).
ORVANE_API HRESULT SetDataBlock(IDataObject* object, CLIPFORMAT format, HGLOBAL block);

}  // namespace plat
