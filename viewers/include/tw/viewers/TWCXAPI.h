/* The one entry of a viewer extension. An extension is a shared library
 * exporting only CXEntry; the host fills a parameter block (TWCXTYPE.h),
 * zeroed before every call, and calls the entry with it. */
#ifndef TW_VIEWERS_TWCXAPI_H
#define TW_VIEWERS_TWCXAPI_H

#include "tw/viewers/TWCXTYPE.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The entry's type and exported name. */
typedef int32_t (*tCXEntryProc)(tCXParamBlock* block);
#define kCXEntryName "CXEntry"

/* Handles the selector of the block, writes the result into the block (not
 * for Idle) and returns it. */
int32_t CXEntry(tCXParamBlock* block);

#ifdef __cplusplus
}
#endif

#endif
