// What the bank fuzzer and its seed writer share: the chunk tests' product with two parts, its
// bank as bytes, and boxes that are counted instead of shown.
#pragma once

#include "platform/os/Dialogs.h"
#include "tests/fuzz/ReaderFuzz.h"
#include "tests/support/BankRig.h"

#include <vector>

namespace fuzzbank {

using Module = bankrig::SpyModule;

class Product : public bankrig::BankProduct {
public:
    static constexpr int32_t kParts = 2;
    Product() : BankProduct(kParts) {}
    const ParaSet_c* tuningSet() const { return tuningTable.getParameterSet(); }
    const ParaSet_c* assignmentSet() const { return hvx2.getParameterSet(); }

    std::vector<uint8_t> bank() {
        void* data = nullptr;
        const int32_t n = getChunk(&data, false);
        fuzzreader::check(n > 0 && data != nullptr);
        const auto* p = static_cast<const uint8_t*>(data);
        return std::vector<uint8_t>(p, p + n);
    }
};

class CountingDialogs final : public os::Dialogs {
public:
    int errors = 0;
    void showError(std::string_view, std::string_view) override { ++errors; }
    bool askYesNo(std::string_view, std::string_view) override { return false; }
};

} // namespace fuzzbank
