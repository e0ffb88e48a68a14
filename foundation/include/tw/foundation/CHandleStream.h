// A read-only stream over a memory handle: a resource taken from the
// resource source, or a copy of a caller's handle made by SetData.
#pragma once

#include <cstdint>

#include "tw/Types.h"
#include "tw/foundation/CStream.h"

namespace tw::foundation {

// Where handle streams take resources from and give them back to: the
// program's chain of resource files.
class ResourceSource {
public:
    virtual ~ResourceSource() = default;
    // The resource's handle, or 0 when no file has it.
    virtual LBHandle GetResource(std::uint32_t type, std::int16_t id) = 0;
    // The resource's handle by name, or 0 when no file has it.
    virtual LBHandle GetNamedResource(std::uint32_t type, ConstStringPtr name) = 0;
    // Gives a handle of GetResource or GetNamedResource back.
    virtual void ReleaseResource(LBHandle h) = 0;
};

class CHandleStream : public CStream {
public:
    // The resource source of every handle stream (null: none, OpenResource finds nothing).
    static void SetResourceSource(ResourceSource* source);
    // The resource source in use, or null.
    static ResourceSource* GetResourceSource();

    // A stream without data.
    CHandleStream() = default;
    // Gives a resource back to its source, or frees the stream's own copy.
    ~CHandleStream() override;
    CHandleStream(const CHandleStream&) = delete;
    CHandleStream& operator=(const CHandleStream&) = delete;

    // Takes the resource as the stream's data, at position 0; 0, or kErrStreamNotFound (stream unchanged).
    Result OpenResource(std::uint32_t type, std::int16_t id);
    // The same by name.
    Result OpenNamedResource(std::uint32_t type, ConstStringPtr name);
    // The stream's data becomes a copy of h's, at position 0; 0, kErrStreamSourceLocked
    // when h cannot be locked, or kErrHandleNoMemory (stream unchanged on failure).
    Result SetData(LBHandle h);

    // Reads at most the bytes left from the position; *count becomes the bytes read;
    // 0, or kErrStreamNotFound (none read) without data.
    Result Read(void* dst, std::int32_t* count) override;
    // The stream is read-only: *count becomes 0; kErrStreamReadOnly.
    Result Write(const void* src, std::int32_t* count) override;
    // The read position.
    std::int32_t GetPosition() override { return fPosition; }
    // A new position between 0 and the size; 0, or kErrStreamPosition (position unchanged).
    Result SetPosition(std::int32_t offset, std::int16_t mode) override;
    // The data's size; 0 without data.
    std::int32_t GetSize() override;

private:
    Result Take(LBHandle h, bool isResource);
    void DropData();

    LBHandle fData = 0;
    bool fIsResource = false;
    std::int32_t fPosition = 0;
};

}  // namespace tw::foundation
