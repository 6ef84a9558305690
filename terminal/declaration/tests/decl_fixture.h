// Pieces the declaration tests share: the fake window context, recorded dialogs, texts and
// records of the gateway.
#pragma once

#include "controls/cp950.h"
#include "declaration/declconversation.h"
#include "shell/dialogs.h"
#include "testsupport/fake_context.h"

#include <string>
#include <vector>

// The declaration logic classes run against the shared fake window context.
using FakeDeclHost = FakeWindowContext;

// Installs RecordingDialogs for the life of a test.
struct DialogsScope {
    RecordingDialogs rec;
    DialogsScope() { setDialogService(&rec); }
    ~DialogsScope() { setDialogService(nullptr); }
    // The texts shown, as UTF-8.
    std::vector<std::string> texts() const;
};

inline std::string L(const char *utf8) {
    return cp950::lit(utf8);
}
// A record of the gateway: function code + origin id + time + status + body.
std::string Answer(const std::string &fc, const std::string &status, const std::string &body);
