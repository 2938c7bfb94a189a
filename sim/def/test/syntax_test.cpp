// The Syntax lines of the system settings and commands in every file that
// holds them (the common file of each multi-slot line, each single-unit
// file) against the server's own commands: every form a line gives, with
// a sample for each of its placeholders, is run through the server's
// command table as the broker runs it, and the server must take it (no
// refusal of the form); a row offered as a setting must have a form that
// changes what its read answers.
#include <gtest/gtest.h>
#include <strings.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cmd_fixture.h"
#include "deffiles.h"
#include "device/chassis.h"
#include "eeprom_env.h"
#include "msg/defload.h"
#include "msg/systype.h"
#include "server.h"
#include "standins.h"

namespace {

// ---- the forms of a Syntax line ------------------------------------------

// The forms of s from i up to the closing "]" of the group it is in (or
// the end): "[...]" is optional, "|" parts alternatives.
std::vector<std::string> alternatives(const std::string& s, size_t& i);

std::vector<std::string> sequence(const std::string& s, size_t& i) {
    std::vector<std::string> forms{""};
    while (i < s.size() && s[i] != '|' && s[i] != ']') {
        if (s[i] == '[') {
            ++i;
            std::vector<std::string> inner = alternatives(s, i);
            if (i < s.size() && s[i] == ']') ++i;
            inner.insert(inner.begin(), "");
            std::vector<std::string> out;
            for (const std::string& f : forms)
                for (const std::string& g : inner) out.push_back(f + g);
            forms = out;
            continue;
        }
        for (std::string& f : forms) f += s[i];
        ++i;
    }
    return forms;
}

std::vector<std::string> alternatives(const std::string& s, size_t& i) {
    std::vector<std::string> out = sequence(s, i);
    while (i < s.size() && s[i] == '|') {
        ++i;
        std::vector<std::string> more = sequence(s, i);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

// The Syntax line of a help text (after "Syntax:" up to the line's end),
// or "" when it has none.
std::string syntaxLine(const char* help) {
    const char* at = std::strstr(help, "Syntax:");
    if (!at) return "";
    at += std::strlen("Syntax:");
    return std::string(at, std::strcspn(at, "\n"));
}

// ---- the samples of the placeholders -------------------------------------

struct Context {
    std::string system;   // the file's system type
    std::string chassis;  // a chassis name of its line
};

constexpr const char* kFtpHost = "ftp.test";
constexpr const char* kFtpUser = "zelv";
constexpr const char* kFtpPassword = "s3cret!";
constexpr const char* kImagePath = "images/rel5.img";

// A value the operator would type for the placeholder; "" when there is none.
std::string sample(const Context& c, const std::string& label, const std::string& name) {
    if (label == "chassis" && (name == "name" || name == "chassis name")) return c.chassis;
    if (name == "system type" || name == "type")
        return c.system == "Morvessa" ? "Ondessa" : "Morvessa";
    const struct {
        const char* placeholder;
        const char* text;
    } kSamples[] = {
        {"address", "10.1.2.3"},
        {"netmask", "255.255.255.0"},
        {"mask", "255.255.255.0"},
        {"gateway", "10.1.2.1"},
        {"name", "pubx"},
        {"read", "pubr"},
        {"write", "pubw"},
        {"vendor", "Acme"},
        {"chassis", "Box9"},
        {"contact", "Ops"},
        {"location", "Hall2"},
        {"text", "Ops"},
        {"xx:xx:xx:xx:xx:xx", "00:11:22:33:44:55"},
        {"MM/DD/YYYY", "01/02/2027"},
        {"hh:mm:ss", "03:04:05"},
        {"YYYY.MM.DD-hh:mm:ss", "2027.01.02-03:04:05"},
        {"user", kFtpUser},
        {"password", kFtpPassword},
        {"host", kFtpHost},
        {"server", kFtpHost},
        {"path", kImagePath},
        {"file", kImagePath},
    };
    for (const auto& s : kSamples)
        if (name == s.placeholder) return s.text;
    return "";
}

// The form with every placeholder replaced, blanks made single; false when
// a placeholder has no sample.
bool filled(const Context& c, const std::string& label, const std::string& form,
            std::string* line) {
    std::string out;
    for (size_t i = 0; i < form.size(); ++i) {
        if (form[i] != '<') {
            out += form[i];
            continue;
        }
        const size_t end = form.find('>', i);
        if (end == std::string::npos) return false;
        const std::string value = sample(c, label, form.substr(i + 1, end - i - 1));
        if (value.empty()) {
            ADD_FAILURE() << "no sample for " << form.substr(i, end - i + 1);
            return false;
        }
        out += value;
        i = end;
    }
    line->clear();
    for (const std::string& w : deftest::tokensOf(out)) *line += (line->empty() ? "" : " ") + w;
    return true;
}

// Answers of the server that refuse a command's form.
bool refused(const std::string& reply) {
    for (const char* word : {kAnsCommandFailed, kAnsMissingArgument, "Unknown operation",
                             "Malformed command", "Unable to change", "Internal failure"})
        if (reply.rfind(word, 0) == 0) return true;
    return strcasecmp(reply.c_str(), kAnsInvalidInputLower) == 0;
}

// ---- the files ---------------------------------------------------------------

struct DefFile {
    const char* system;  // its system type
    uint32_t bit;
    const char* model;  // the single unit's model; null for a common file
    const char* file;
};

std::vector<DefFile> filesWithSettings() {
    std::vector<DefFile> out;
    for (const char* type : {"VORN", "Morvessa", "Ondessa"}) {
        SysTypeConf conf{};
        if (sysTypeShape(type, &conf) != 0) continue;
        const uint32_t bit = uint32_t(conf.systemCompat);
        out.push_back({type, bit, nullptr, chassis_map_name_to_file(type, bit)});
    }
    for (int i = 0; i < chassis_name_file_type_table_num(); ++i) {
        const char* name = chassis_get_name_per_entry(i, 1);
        if (!name || std::strcmp(name, "Unknown") == 0) continue;
        out.push_back({"SOLO", 1, name, chassis_map_name_to_file(name, 1)});
    }
    return out;
}

class DefinitionSyntax : public cmdtest::CmdTest, public ::testing::WithParamInterface<DefFile> {
   protected:
    void SetUp() override {
        CmdTest::SetUp();
        // The FTP server of the download form, with one image and its sum.
        const std::string image = "boot image";
        cmdtest::put(std::string(kFtpAccounts) + "/" + kFtpHost,
                     std::string(kFtpUser) + ":" +
                         devtest::md5(std::string(kFtpUser) + ":" + kFtpPassword) + "\n");
        const std::string tree = std::string(kFtpTree) + "/" + kFtpHost + "/";
        cmdtest::put(tree + kImagePath, image);
        cmdtest::put(tree + "images/rel5.sum", devtest::md5(image) + "\n");
    }
};

TEST_P(DefinitionSyntax, EveryFormOfASystemSettingIsOneTheServerTakes) {
    const DefFile& f = GetParam();
    ASSERT_NE(f.file, nullptr);
    cmdtest::FakeRtc rtc(rtc_time{2, 7, 9, 5, 2, 124, 0, 0, 0});
    const Context c{f.system, f.model ? f.model : f.system};
    // The stored system type decides which chassis names the server takes.
    ASSERT_FALSE(refused(run("system", f.system)));

    // The loaders read under the root of the server's tests: the file is
    // installed there, as the launcher installs it.
    const std::string installed = std::string("/bin/Zelv/def/") + f.file;
    std::ifstream source(deftest::defPath(f.file));
    cmdtest::put(installed, std::string(std::istreambuf_iterator<char>(source), {}));
    helpOffset = 0;
    static AttrCli rows[kMaxAttrs];
    SysTypeConf conf{};
    const int n = f.model ? loadCliDef(installed.c_str(), rows)
                          : (sysTypeShape(f.system, &conf),
                             loadCliDefByParts(installed.c_str(), rows, 0, conf.basecodeInclusion));
    ASSERT_GT(n, 0);
    for (int r = 0; r < n; ++r) {
        const AttrCli& a = rows[r];
        if (a.hidden == 1 || a.baseCode >= 200 || !findSrvrCmd(a.baseLabel)) continue;
        SCOPED_TRACE(a.baseLabel);
        const std::string syntax = syntaxLine(a.help);
        if (syntax.empty()) {
            EXPECT_FALSE(a.set) << "settable without a Syntax line";
            continue;
        }
        size_t i = 0;
        const std::vector<std::string> forms = alternatives(syntax, i);
        bool changes = false;
        for (const std::string& form : forms) {
            std::string line;
            if (!filled(c, a.baseLabel, form, &line)) continue;
            SCOPED_TRACE(line);
            const std::vector<std::string> words = deftest::tokensOf(line);
            ASSERT_FALSE(words.empty());
            EXPECT_TRUE(strcasecmp(words[0].c_str(), a.baseLabel) == 0)
                << "the form does not start with the command word";
            const std::string value = line.substr(words[0].size());
            const std::string before = run(a.baseLabel, "");
            const std::string reply = run(a.baseLabel, value.c_str());
            EXPECT_FALSE(refused(reply)) << "the server refuses the form: " << reply;
            if (words.size() > 1 && run(a.baseLabel, "") != before) changes = true;
        }
        if (a.set) {
            EXPECT_TRUE(changes) << "offered as a setting, but no form of \"" << syntax
                                 << "\" changes what it reads";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DefinitionSyntax, ::testing::ValuesIn(filesWithSettings()),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
