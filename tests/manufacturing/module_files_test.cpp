// The GSM module's files of a production run against the simulated controller
// in process: a real session and engine on its own thread, the controller and
// the module behind its pass-through on a clock that runs as fast as the
// engine's, and the files checked in the module's own file system afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "link/KrLink.h"
#include "manufacturing/LogCodes.h"
#include "manufacturing/ModuleFiles.h"
#include "shell/Session.h"
#include "sim/Controller.h"
#include "sim/SimLine.h"
#include "support/BorrowedPort.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

using manf::ModuleFilesOutcome;

// The engine's and the controller's clocks both run this many times faster than
// the wall.
constexpr int kScale = 10;
// The step handed to every uploadModuleFiles call; it is a fixed duration and does not follow
// kScale.
constexpr auto kUnit = std::chrono::milliseconds(5);

// A whole bench: the simulated controller, a line over it, a port on that line with its own scaled
// clock, and a shell session that reaches the controller through that port. The members are built
// in declaration order, so ctl, line and t0 exist before port uses them, and port exists before
// the session is made.
struct ModuleBench {
    explicit ModuleBench(sim::SimConfig cfg)
        : ctl(std::move(cfg)), line(ctl), t0(std::chrono::steady_clock::now()), port(line, [this] {
              return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                         .count() *
                     kScale;
          }) {
        shell::SessionSetup setup;
        setup.link.portName = "/dev/ttySIM";
        // The login must use the passcode the controller expects, or connect() in run() fails.
        setup.link.passcode = ctl.config().effectivePasscode();
        // The session gets its port from a factory over the bench's port.
        setup.portFactory = borrowing(port);
        setup.timeScale = kScale;
        session = std::make_unique<shell::Session>(setup);
    }

    // Logs in, runs one upload of the product's module files while recording every event, notes
    // where the link was left, then logs out. If the login fails, the test is marked failed and a
    // default outcome is returned without any upload.
    ModuleFilesOutcome run(const manf::Tmanufacturing& product) {
        if (!session->connect()) {
            ADD_FAILURE() << "no login: " << session->failure();
            return {};
        }
        manf::ModuleFilesEvents ev;
        // Each callback takes m_ because the run's events may arrive off the test thread, as
        // stated at the top of the file.
        ev.message = [this](const std::string& m, bool red) {
            std::lock_guard lk(m_);
            // Red messages are stored with a "red: " prefix. The failure test compares the last
            // message against "red: " plus the outcome message.
            messages.push_back(red ? "red: " + m : m);
        };
        ev.log = [this](int code, const std::string& param) {
            std::lock_guard lk(m_);
            logs.emplace_back(code, param);
        };
        ev.progress = [this](int done, int total) {
            std::lock_guard lk(m_);
            progress = {done, total};
        };
        ev.cancelled = [this] {
            std::lock_guard lk(m_);
            // The run counts as cancelled once stopAt matches a stored message exactly, including
            // any "red: " prefix. An empty stopAt never cancels.
            return !stopAt.empty() && std::find(messages.begin(), messages.end(), stopAt) != messages.end();
        };
        ModuleFilesOutcome out = manf::uploadModuleFiles(*session, product, ev, kUnit);
        // This is read before logout(), which would change the link's state. It is true only while
        // the link is up and not in modem pass-through.
        backAtMenu = !session->link().isIdle() && !session->link().IsKrModemPass();
        session->logout();  // the engine's thread stops: the controller may be
                            // looked at
        return out;
    }
    // The log codes in the order they were logged, without their parameters, for tests that only
    // check the sequence.
    std::vector<int> codes() const {
        std::vector<int> c;
        for (const auto& [code, param] : logs) c.push_back(code);
        return c;
    }
    std::map<std::string, std::string> moduleFiles();

    sim::Controller ctl;
    sim::ControllerLine line;
    std::chrono::steady_clock::time_point t0;
    sim::LinePort port;
    std::unique_ptr<shell::Session> session;
    std::mutex m_;
    std::vector<std::string> messages;
    std::vector<std::pair<int, std::string>> logs;
    std::pair<int, int> progress{-1, -1};
    bool backAtMenu = false;
    std::string stopAt;  // the caller stops the run once this message was shown
};

// A product whose entries copy PC folders into the module's drive C:.
struct Entry {
    std::string folder;  // under the test's folder; "" leaves the entry unused
    std::string destPath;
    std::string typeName;
};
// Entry i fills slot i of the product's module files. Every used entry copies its folder, with a
// trailing "/", onto drive C:. Any entry that has a type name makes a type name required for the
// whole product. For example, {"other", "/Other", "SIM800"} becomes source "<dir>/other/", drive
// "C:", folder "/Other", type "SIM800".
manf::Tmanufacturing productOf(const TempDir& dir, const std::vector<Entry>& entries) {
    manf::Tmanufacturing p;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The slot is taken before the unused check, so a skipped entry still keeps its place in
        // the numbering.
        manf::ModuleFileEntry& e = p.moduleFiles[i];
        if (entries[i].folder.empty()) continue;
        e.sModuleFilesSrcFullPath = (dir.path / entries[i].folder).string() + "/";
        e.sModuleFilesDestFolderDrive = "C:";
        e.sModuleFilesDestFolderPath = entries[i].destPath;
        e.sModuleFilesModuleTypeName = entries[i].typeName;
        if (!entries[i].typeName.empty()) p.bModuleFilesModuleTypeNameRequired = true;
    }
    return p;
}

const std::string kToneBytes(300, 't');
const std::string kPromptBytes = [] {
    std::string s;
    // Since 7 and 256 share no factor, every run of 256 consecutive i gives all 256 byte values.
    // For example, i = 37 gives 259 % 256 = 3.
    for (int i = 0; i < 9000; ++i) s += static_cast<char>(i * 7 % 256);  // more than two packets, every byte value
    return s;
}();

void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    // The parent folders are made first, so nested sources such as audio/sub/deep.wav can be
    // written.
    std::filesystem::create_directories(p.parent_path());
    writeBytes(p, bytes);
}

// The audio folder holds two files and one subfolder. The first test shows that only the two
// top-level files reach the module.
void writeSources(const TempDir& dir) {
    writeFile(dir.path / "audio" / "tone.wav", kToneBytes);
    writeFile(dir.path / "audio" / "Prompt.AMR", kPromptBytes);
    writeFile(dir.path / "audio" / "sub" / "deep.wav", "x");  // a folder is no file
}

// The module's files by path, each as its size and whether it holds a source file's bytes.
std::map<std::string, std::string> summary(const std::map<std::string, std::string>& files) {
    std::map<std::string, std::string> out;
    for (const auto& [path, bytes] : files) {
        // Only the two source contents count as known. Any other content shows its first 20 bytes,
        // so "elsewhere" becomes "9 other: elsewhere".
        const bool known = bytes == kToneBytes || bytes == kPromptBytes;
        out[path] = std::to_string(bytes.size()) + (known ? " source bytes" : " other: " + bytes.substr(0, 20));
    }
    return out;
}

// This reads the controller's state directly, so it is meant to be called after run() has logged
// out.
std::map<std::string, std::string> ModuleBench::moduleFiles() { return summary(ctl.state().gsm.files); }

TEST(ModuleFiles, FilesReplaceTheOldOnesAndTheListingNamesThemAll) {
    TempDir dir;
    writeSources(dir);
    ModuleBench b{sim::SimConfig{}};
    // Seeded before the run. The old file inside the target folder must be gone afterwards, while
    // the file outside it must survive.
    b.ctl.state().gsm.files["C:/Audio/old.wav"] = "old";
    b.ctl.state().gsm.files["C:/keep.txt"] = "elsewhere";

    const ModuleFilesOutcome out = b.run(productOf(dir, {{"audio", "/Audio", ""}}));

    EXPECT_TRUE(out.ok) << out.failCode << " " << out.message;
    EXPECT_TRUE(out.uploaded);
    // deep.wav is absent, so the subfolder was not uploaded.
    EXPECT_EQ(b.moduleFiles(), (std::map<std::string, std::string>{{"C:/Audio/Prompt.AMR", "9000 source bytes"},
                                                                   {"C:/Audio/tone.wav", "300 source bytes"},
                                                                   {"C:/keep.txt", "9 other: elsewhere"}}));
    EXPECT_EQ(b.logs,
              (std::vector<std::pair<int, std::string>>{{manf::MFLOGIDX_MODFILESBEGIN, "C:/Audio"},
                                                        {manf::MFLOGIDX_MODFILESPASSOK, ""},
                                                        {manf::MFLOGIDX_MODFILESFOLDEREXISTS, "C:/Audio"},
                                                        {manf::MFLOGIDX_MODFILESLIST, "Prompt.AMR, tone.wav"}}));
    // The listing and the uploads both go in byte order, which puts "Prompt.AMR" before
    // "tone.wav".
    EXPECT_EQ(b.messages, (std::vector<std::string>{
                              "Upload module files (1)", "Waiting module ready: 15", "Linking to module...",
                              "Connected with module", "Module drive: C:", "Module folder: /Audio",
                              "Upload folder: C:/Audio", "Delete any old files", "Begin upload files (1)...",
                              "Upload(1): Prompt.AMR", "Upload(1): tone.wav", "Finished uploading files",
                              "Listing files in module...", "Files upload complete", "Disconnecting from module..."}));
    // The last progress report covers both files of the single entry.
    EXPECT_EQ(b.progress, std::make_pair(2, 2));
    EXPECT_TRUE(b.backAtMenu);
}

// Two entries for two module types: only the one whose type the module reports
// is uploaded, into a folder that is made first; an entry without a type goes
// whatever the type.
TEST(ModuleFiles, OnlyEntriesForTheReportedTypeGoAndAMissingFolderIsMade) {
    TempDir dir;
    writeSources(dir);
    writeFile(dir.path / "other" / "other.wav", "other");
    writeFile(dir.path / "any" / "any.cfg", "any");
    sim::SimConfig cfg;
    cfg.info.moduleType = "SIM7600E-H";
    cfg.gsm.infoNotReadyAsks = 2;
    ModuleBench b{cfg};

    const ModuleFilesOutcome out =
        b.run(productOf(dir, {{"other", "/Other", "SIM800"}, {"audio", "/Sounds", "SIM7600"}, {"any", "", ""}}));

    EXPECT_TRUE(out.ok) << out.failCode << " " << out.message;
    EXPECT_EQ(b.moduleFiles(), (std::map<std::string, std::string>{{"C:/Sounds/Prompt.AMR", "9000 source bytes"},
                                                                   {"C:/Sounds/tone.wav", "300 source bytes"},
                                                                   {"C:/any.cfg", "3 other: any"}}));
    // The type is logged once before any entry. Each uploaded entry then logs its own sequence
    // from BEGIN to LIST. Only the first of these makes its folder, because /Sounds did not exist
    // yet.
    EXPECT_EQ(b.codes(),
              (std::vector<int>{
                  manf::MFLOGIDX_MODFILESTYPE, manf::MFLOGIDX_MODFILESBEGIN, manf::MFLOGIDX_MODFILESPASSOK,
                  manf::MFLOGIDX_MODFILESFOLDERMADE, manf::MFLOGIDX_MODFILESFOLDEREXISTS, manf::MFLOGIDX_MODFILESLIST,
                  manf::MFLOGIDX_MODFILESBEGIN, manf::MFLOGIDX_MODFILESFOLDEREXISTS, manf::MFLOGIDX_MODFILESLIST}));
    ASSERT_GE(b.logs.size(), 4u);
    ASSERT_GE(b.messages.size(), 3u);
    EXPECT_EQ(b.logs.front().second, "SIM7600E-H");
    // logs[3] is the FOLDERMADE entry for the new folder.
    EXPECT_EQ(b.logs[3].second, "/Sounds");
    EXPECT_EQ(b.messages.front(), "Waiting module type: 15");
    EXPECT_EQ(b.messages[2], "Waiting module type: 13") << "two \"NO\" answers before the \"YES\"";
    EXPECT_EQ(b.ctl.state().gsm.infoReadyAsks, 3);
    EXPECT_TRUE(b.backAtMenu);
}

// A stop half-way (the run's stop button) ends without a failure code and still hands the
// controller back at its PC menu.
TEST(ModuleFiles, AStopLeavesThePassThrough) {
    TempDir dir;
    writeSources(dir);
    ModuleBench b{sim::SimConfig{}};
    // The stop matches the first upload message. Because the stop is seen right after that
    // message, no later message such as the disconnect is shown.
    b.stopAt = "Upload(1): Prompt.AMR";
    const ModuleFilesOutcome out = b.run(productOf(dir, {{"audio", "/Audio", ""}}));
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.cancelled);
    EXPECT_EQ(out.failCode, 0);
    EXPECT_EQ(b.messages.back(), "Upload(1): Prompt.AMR");
    EXPECT_TRUE(b.backAtMenu);
}

// Each failure ends with its code and parameter, and the controller is handed
// back at its PC menu unless it dropped the link itself.
TEST(ModuleFiles, EachFailureEndsWithItsCode) {
    // A case changes the controller's configuration through knob, runs the given entries, and
    // states the expected code, parameter and final link state.
    struct Case {
        const char* name;
        std::function<void(sim::SimConfig&)> knob;
        std::vector<Entry> entries;
        int code;  // 0: the run passes
        std::string param;
        bool linkKept = true;
    };
    const std::vector<Entry> audio{{"audio", "/Sounds", ""}};
    // Refused deletes, readiness reached after retries, and a type that does not match all still
    // pass with code 0. A lost pass-through is the only case that expects the link to be gone.
    const Case cases[] = {
        {"delete refused", [](sim::SimConfig& c) { c.gsm.errorCommand = "AT+FSDEL"; }, audio, 0, ""},
        {"folder switch refused twice", [](sim::SimConfig& c) { c.gsm.errorCommand = "AT+FSCD=C:/"; }, audio,
         manf::MFLOGIDX_MODFILESFOLDERFAILED, "/Sounds"},
        {"drive refused", [](sim::SimConfig& c) { c.gsm.errorCommand = "AT+FSCD=C:"; }, audio,
         manf::MFLOGIDX_MODFILESDRIVEFAILED, "C:"},
        {"folder not made", [](sim::SimConfig& c) { c.gsm.errorCommand = "AT+FSMKDIR"; }, audio,
         manf::MFLOGIDX_MODFILESMKDIRFAILED, "/Sounds"},
        {"upload refused", [](sim::SimConfig& c) { c.gsm.errorCommand = "AT+CFTRANRX"; }, audio,
         manf::MFLOGIDX_MODFILESUPLOADFAILED, "Prompt.AMR"},
        {"file missing from the listing", [](sim::SimConfig& c) { c.gsm.hideFile = "tone.wav"; }, audio,
         manf::MFLOGIDX_MODFILESNOTINLIST, "tone.wav"},
        {"module never ready", [](sim::SimConfig& c) { c.gsm.ready = sim::SimReadiness::No; }, audio,
         manf::MFLOGIDX_MODFILESNOTREADY, ""},
        {"ready after retries", [](sim::SimConfig& c) { c.gsm.notReadyAsks = 3; }, audio, 0, ""},
        {"type name never ready",
         [](sim::SimConfig& c) { c.gsm.infoReady = sim::SimReadiness::No; },
         {{"audio", "/Sounds", "SIM7600"}},
         manf::MFLOGIDX_MODFILESNOTYPE,
         ""},
        {"firmware without the type check",
         [](sim::SimConfig& c) { c.gsm.infoReady = sim::SimReadiness::Unknown; },
         {{"audio", "/Sounds", "SIM7600"}},
         manf::MFLOGIDX_MODFILESFWNOTYPE,
         ""},
        {"type required but no name",
         [](sim::SimConfig& c) { c.info.moduleType.clear(); },
         {{"audio", "/Sounds", "SIM7600"}},
         manf::MFLOGIDX_MODFILESNOTYPE,
         ""},
        {"type mismatch skipped",
         [](sim::SimConfig& c) { c.info.moduleType = "SIM800C"; },
         {{"audio", "/Sounds", "SIM7600"}},
         0,
         ""},
        {"no files in the folder",
         [](sim::SimConfig&) {},
         {{"empty", "/Sounds", ""}},
         manf::MFLOGIDX_MODFILESNONE,
         "empty/"},
        {"pass-through lost", [](sim::SimConfig& c) { c.gsm.goodbyeCommand = "AT+FSDEL"; }, audio,
         manf::MFLOGIDX_MODFILESPASSLOST, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeSources(dir);
        // Each case gets a fresh folder holding the audio sources and an empty folder, so the "no
        // files" case has something to point at.
        std::filesystem::create_directories(dir.path / "empty");
        sim::SimConfig cfg;
        // Every case reports SIM7600E-H unless its knob, which runs after this line, changes or
        // clears it.
        cfg.info.moduleType = "SIM7600E-H";
        c.knob(cfg);
        ModuleBench b{cfg};
        const ModuleFilesOutcome out = b.run(productOf(dir, c.entries));
        EXPECT_EQ(out.ok, c.code == 0);
        EXPECT_EQ(out.failCode, c.code) << out.message;
        // The empty folder is named in full; its tail is what the case knows.
        const std::string param = c.code == manf::MFLOGIDX_MODFILESNONE && out.failParam.size() >= c.param.size()
                                      ? out.failParam.substr(out.failParam.size() - c.param.size())
                                      : out.failParam;
        // For a failParam such as "<tmp>/empty/", only the last six characters, "empty/", are
        // compared. Every other code compares the whole parameter.
        EXPECT_EQ(param, c.param);
        if (c.code != 0) {
            ASSERT_FALSE(b.messages.empty());
            // A failing run ends with its outcome message shown in red.
            EXPECT_EQ(b.messages.back(), "red: " + out.message);
        }
        // The link is expected back at the PC menu in every case except the one where the
        // controller drops it.
        EXPECT_EQ(b.backAtMenu, c.linkKept);
    }
}

}  // namespace
}  // namespace kr::test
