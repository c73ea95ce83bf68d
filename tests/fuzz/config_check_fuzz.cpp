// SPDX-License-Identifier: MIT
// Fuzzes basesvc-config-check's reading of arbitrary file contents: it must
// never fail, every finding must name a line of the file, in file order,
// and a text the loader reads in full as it looks (no finding) must load
// every item it holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "basesvc.h"
#include "config_check.h"
#include "core/config_load.h"

namespace
{

void require(bool condition)
{
    if (!condition)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto findings = bs_config_check::check_config_text(text);
    int lines = 1;
    for (char c : text)
        lines += c == '\n';
    int previous = 1;
    for (const auto &finding : findings) {
        require(finding.line >= previous && finding.line <= lines);
        require(!finding.text.empty());
        previous = finding.line;
    }
    if (findings.empty() && size > 0) {
        FILE *stream = fmemopen(const_cast<uint8_t *>(data), size, "r");
        require(stream != nullptr);
        require(bs_internal::config_load_stream(stream) == 0);
        fclose(stream);
        require(g_config_num <= BS_CONFIG_MAX_ITEMS);
        bs_config_unit();
    }
    return 0;
}
