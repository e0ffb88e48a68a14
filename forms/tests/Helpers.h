// Shared helpers of the forms tests: the python helper, form sources compiled by rezc.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Rezc.h"
#include "tw/foundation/CHandleStream.h"
#include "tw/foundation/CWinResFile.h"
#include "tw/foundation/Handles.h"
#include "tw/foundation/CharTables.h"
#include "tw/forms/CPropertyStream.h"
#include "tw/testsupport/RunCommand.h"

namespace tw::forms::testing {

// Runs a shell command; its output without the trailing line end.
inline std::string Shell(const std::string& cmd) {
    int status = 0;
    std::string out = tw::testing::RunCommand(cmd, &status);
    EXPECT_EQ(status, 0) << cmd;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Runs the python helper with arguments; its output.
inline std::string Python(const std::string& args) {
    return Shell("/usr/bin/python3 " TW_TEST_DATA "/formfix.py " + args);
}

inline std::string Hex(const void* data, std::size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<const std::uint8_t*>(data)[i];
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

inline std::string Unhex(const std::string& h) {
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out += char(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

inline std::string Bytes(const CPropertyStream& s) { return std::string(reinterpret_cast<const char*>(s.Bytes()), s.Length()); }

// Compiles a form source; the 'TWft' resource id 1 it declares, or "" with the errors in *errors.
inline std::string CompileForm(const std::string& source, std::string* errors = nullptr) {
    rezc::Compiler c;
    if (!c.CompileText(source, "test.r", TW_TEST_DATA)) {
        if (errors)
            for (const auto& e : c.Errors()) *errors += e + "\n";
        return "";
    }
    const std::string* data = c.Find(foundation::ModuleTypeForCode(0x54576674), 1);
    return data ? *data : "";
}

// Resources compiled by rezc, served as the resource chain serves them.
class CompiledResources : public foundation::ResourceSource {
public:
    explicit CompiledResources(rezc::Compiler& c) : c_(c) { foundation::CHandleStream::SetResourceSource(this); }
    ~CompiledResources() override { foundation::CHandleStream::SetResourceSource(nullptr); }
    LBHandle GetResource(std::uint32_t type, std::int16_t id) override {
        const std::string* d = c_.Find(type, id);
        LBHandle h = 0;
        if (d) foundation::PtrToHand(d->data(), &h, std::uint32_t(d->size()));
        return h;
    }
    LBHandle GetNamedResource(std::uint32_t, ConstStringPtr) override { return 0; }
    void ReleaseResource(LBHandle h) override { foundation::DisposeHandle(&h); }

private:
    rezc::Compiler& c_;
};

// Loads the program's character tables ('CHST' 128, compiled from resources/chst.r) for a test.
class StreamTables {
public:
    StreamTables() {
        rezc::Compiler c;
        EXPECT_TRUE(c.CompileFile(TW_SOURCE_DIR "/resources/chst.r"));
        const std::string* t = c.Find(foundation::ModuleTypeForCode(0x43485354), 128);
        EXPECT_NE(t, nullptr);
        tables_ = t ? *t : "";
        foundation::SetCharTableReader([this](std::uint8_t* buf, std::size_t size) {
            const std::size_t n = std::min(size, tables_.size());
            std::memcpy(buf, tables_.data(), n);
            return n;
        });
        EXPECT_TRUE(foundation::LoadCharTables(0));
    }
    ~StreamTables() {
        foundation::UnloadCharTables();
        foundation::SetCharTableReader({});
    }

private:
    std::string tables_;
};

}  // namespace tw::forms::testing
