// The PC-menu commands of the flash file system, from the controller's side:
//
//   40 41 42 43 44 47 48 49 50 + "\r"   "\r\nVA[", then a value and CR: remembered, "\r\nPC["
//                                        (partition, numeric name, CRC / pages to format,
//                                        textual name, length / files of a format, version,
//                                        page, position, find/list mask)
//   52  one node per file of the selected partition, then "\r\nPC[":
//       "\r\n;41,<n>;42,<crc>;43,<name>;44,<len>;45,<dd/mm/yyyy>;46,<hh:mm>;47,<v>;48,<page>;49,<pos>;~\r"
//   51  the node of the selected numeric name (nothing when there is none), "\r\nPC["
//   60  "\r\nVA[", "0x3C6B" CR "\r\nVA[", "0x2E9B" CR: ";60,<p>;\r" for each page formatted,
//       then "\r\nPC["; a wrong code is answered "\r\nInvalid code\r\nPC["
//   65  opens the numeric name for write: its node with ";65,1;" (";65,0;" when refused)
//   66 "\r<len>\r" <len bytes>           appended at the write position
//   67 "\r<offset>\r<len>\r" <len bytes>  written at the offset
//       both answered "\r\n;48,<page>;42,<crc of the bytes stored>;~\r\r\nPC["
//   68  closes the file: it replaces the stored file of its number; "\r\nPC["
//
// The bytes of a page are taken as they come, flow control characters included.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "Chars.h"
#include "Controller.h"
#include "Krfs.h"
#include "PcCommands.h"
#include "common/Crc16.h"

namespace kr::sim {

namespace {

// Input characters beyond 64 are dropped without notice, both in value entries and in the format
// codes.
constexpr std::size_t kMaxValue = 64;

// Accepts an optional leading minus followed by 1 to 12 digits, so std::stoll cannot overflow. An
// empty string and a lone "-" are rejected; "-5" gives -5.
std::optional<long long> number(const std::string& s) {
    const std::size_t from = !s.empty() && s[0] == '-' ? 1 : 0;
    if (s.size() == from || s.size() - from > 12) return std::nullopt;
    for (std::size_t i = from; i < s.size(); ++i)
        if (std::isdigit(static_cast<unsigned char>(s[i])) == 0) return std::nullopt;
    return std::stoll(s);
}

// The date and time come from the file's stored seconds, read as UTC. The CRC is CRC-16/XMODEM
// over the whole file. The position field, 49, is always 0.
std::string node(int num, const KrfsStoredFile& f, int page) {
    std::tm t{};
    const std::time_t tt = static_cast<std::time_t>(f.time);
    ::gmtime_r(&tt, &t);
    return fmt::format("\r\n;41,{};42,{};43,{};44,{};45,{:02}/{:02}/{:04};46,{:02}:{:02};47,{};48,{};49,0;~\r", num,
                       crc16Xmodem(f.bytes), f.name, f.bytes.size(), t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                       t.tm_hour, t.tm_min, f.version, page);
}

// Covers only the bytes just written. The caller has already resized the buffer to at least off +
// len.
std::uint16_t pageCrc(const std::string& bytes, std::size_t off, std::size_t len) {
    return crc16Xmodem(std::string_view(bytes).substr(off, len));
}

// One of the values set before an operation.
class ValueTask final : public Task {
public:
    using Apply = bool (*)(KrfsStore&, const std::string&);
    explicit ValueTask(Apply apply) : apply_(apply) {}
    void start(Controller& ctl) override { ctl.say("\r\nVA["); }
    // CR applies the value, and a rejected value prints "Invalid entry". ESC cancels and leaves
    // the store unchanged. LF is ignored, so a CR LF line ending applies only once.
    void input(Controller& ctl, std::uint8_t c) override {
        if (c == kCr) {
            if (!apply_(ctl.state().krfs, value_)) ctl.say("\r\nInvalid entry");
            ctl.pcPrompt();
            finish();
        } else if (c == kEsc) {
            ctl.pcPrompt();
            finish();
        } else if (c != kLf && value_.size() < kMaxValue) {
            value_ += static_cast<char>(c);
        }
    }

private:
    Apply apply_;
    std::string value_;
};

// Field is a pointer to a data member of KrfsStore. The parsed number is cast to that member's
// type. A malformed value leaves the member unchanged and returns false.
template <auto Field>
bool setNumber(KrfsStore& s, const std::string& v) {
    const auto n = number(v);
    if (!n) return false;
    s.*Field = static_cast<std::remove_reference_t<decltype(s.*Field)>>(*n);
    return true;
}

// The list, at once or one node at a time.
class ListTask final : public Task {
public:
    // Every node is built up front. Each file's page is the running total of the earlier files'
    // sizes, each rounded up to whole pages. For example, a 1-byte file is at page 0 and takes one
    // page, so the next file starts at page 1. A missing partition gives an empty list.
    void start(Controller& ctl) override {
        KrfsStore& s = ctl.state().krfs;
        if (const auto it = s.partitions.find(s.partition); it != s.partitions.end()) {
            int page = 0;
            for (const auto& [num, f] : it->second.files) {
                nodes_.push_back(node(num, f, page));
                page += static_cast<int>((f.bytes.size() + kKrfsPage - 1) / kKrfsPage);
            }
        }
        next_ = ctl.nowMs();
        poll(ctl);
    }
    // With no gap, every node goes out in one call. With a gap, at most one node goes out per
    // poll, and next_ advances from its scheduled time rather than from now, so late polls do not
    // add up to drift. An empty list prompts at once.
    void poll(Controller& ctl) override {
        const int gap = ctl.config().krfs.nodeMs;
        while (sent_ < nodes_.size() && (gap <= 0 || ctl.nowMs() >= next_)) {
            ctl.say(nodes_[sent_++]);
            next_ += gap;
            if (gap > 0) return;  // one node per answer
        }
        if (sent_ == nodes_.size()) {
            ctl.pcPrompt();
            finish();
        }
    }

private:
    std::vector<std::string> nodes_;
    std::size_t sent_ = 0;
    std::int64_t next_ = 0;
};

// Two unlock codes, then one report per page formatted.
class FormatTask final : public Task {
public:
    // step_ counts the codes accepted: 0 and 1 while reading the codes, 2 while reporting pages.
    void start(Controller& ctl) override { ctl.say("\r\nVA["); }
    void input(Controller& ctl, std::uint8_t c) override {
        if (step_ == 2) return;  // busy formatting
        if (c != kCr) {
            if (c != kLf && line_.size() < kMaxValue) line_ += static_cast<char>(c);
            return;
        }
        const std::string expected = step_ == 0 ? "0x3C6B" : "0x2E9B";
        // A wrong code at either step ends the command; the format only starts after both codes
        // are right.
        if (line_ != expected) {
            ctl.say("\r\nInvalid code");
            ctl.pcPrompt();
            finish();
            return;
        }
        line_.clear();
        if (++step_ == 1) {
            ctl.say("\r\nVA[");
            return;
        }
        const KrfsStore& s = ctl.state().krfs;
        // The page count comes from the value set by 42, capped at 1048576 (1 << 20). When that
        // value is not positive, the count defaults to 8000.
        pages_ = s.crc > 0 ? static_cast<int>(std::min<long long>(s.crc, 1 << 20)) : 8000;
        begun_ = ctl.nowMs();
        poll(ctl);
    }
    void poll(Controller& ctl) override {
        if (step_ != 2) return;
        const int per = ctl.config().krfs.formatMsPerPage;
        // due is the number of pages that should be reported by now. With 2 ms per page, 7 ms
        // after the start due is 4, so pages 0 to 3 are reported. A non-positive rate reports
        // every page at once.
        const std::int64_t due = per <= 0 ? pages_ : (ctl.nowMs() - begun_) / per + 1;
        for (; done_ < pages_ && done_ < due; ++done_) ctl.say(fmt::format(";60,{};\r", done_));
        if (done_ < pages_) return;
        // The partition is created here if it did not exist, and its files are cleared. Its file
        // limit comes from the value set by 44, capped at 65535, or 512 when that value is not
        // positive. Any open write is dropped.
        KrfsStore& s = ctl.state().krfs;
        KrfsPartition& p = s.partitions[s.partition];
        p.files.clear();
        p.name = s.textName.empty() ? "General" : s.textName;
        p.pages = pages_;
        p.maxFiles = s.length > 0 ? static_cast<int>(std::min<long long>(s.length, 65535)) : 512;
        s.writing.reset();
        ctl.pcPrompt();
        finish();
    }

private:
    int step_ = 0;
    std::string line_;
    int pages_ = 0, done_ = 0;
    std::int64_t begun_ = 0;
};

// The previous write state is cleared first, so a refused open leaves nothing open. The partition
// counts as full only when the number is new, because replacing an existing file needs no extra
// slot.
void openForWrite(Controller& ctl) {
    KrfsStore& s = ctl.state().krfs;
    s.writing.reset();
    s.pagesReceived = 0;
    s.writes.clear();
    const auto part = s.partitions.find(s.partition);
    const bool full = part != s.partitions.end() && !part->second.files.contains(s.numName) &&
                      static_cast<int>(part->second.files.size()) >= part->second.maxFiles;
    if (ctl.config().krfs.refuseOpen || s.numName < 0 || part == s.partitions.end() || full) {
        ctl.say(fmt::format("\r\n;41,{};65,0;~\r", s.numName));
        return;
    }
    s.writing = KrfsStore::Writing{s.partition, s.numName, s.textName, {}, 0};
    ctl.say(fmt::format("\r\n;41,{};43,{};44,0;48,0;49,0;65,1;~\r", s.numName, s.textName));
}

// "66" and "67": the numbers of the header, then the page's bytes.
class PageTask final : public Task {
public:
    explicit PageTask(bool atOffset) : atOffset_(atOffset) {}
    void start(Controller&) override {}
    // This becomes true once the header numbers are read: one number, the length, for 66; two
    // numbers, offset then length, for 67. From then on every byte is data, including CR and
    // flow-control characters.
    bool takesRawBytes() const override { return fields_.size() == (atOffset_ ? 2u : 1u); }

    void input(Controller& ctl, std::uint8_t c) override {
        if (takesRawBytes()) {
            data_ += static_cast<char>(c);
            if (data_.size() == len_) store(ctl);
            return;
        }
        if (c == kLf) return;
        if (c != kCr) {
            // A non-digit or a tenth digit ends the command, which keeps std::stoull in range.
            if (std::isdigit(c) == 0 || digits_.size() >= 9) return refuse(ctl);
            digits_ += static_cast<char>(c);
            return;
        }
        if (digits_.empty()) return refuse(ctl);
        fields_.push_back(std::stoull(digits_));
        digits_.clear();
        if (takesRawBytes()) {
            len_ = fields_.back();
            // A zero-length page is stored at once, because no data byte will arrive to trigger
            // the store.
            if (len_ == 0) store(ctl);
        }
    }

private:
    void refuse(Controller& ctl) {
        ctl.say("\r\nInvalid entry");
        ctl.pcPrompt();
        finish();
    }

    // finish() is called first so that every return path below ends the task.
    void store(Controller& ctl) {
        KrfsStore& s = ctl.state().krfs;
        const SimKrfsConfig& k = ctl.config().krfs;
        finish();
        if (!s.writing || len_ > kKrfsPage) {
            ctl.say("\r\nERR: no file open for write");
            ctl.pcPrompt();
            return;
        }
        KrfsStore::Writing& w = *s.writing;
        const std::size_t off = atOffset_ ? fields_.front() : w.writePos;
        if (off + len_ > kKrfsMaxFile) {
            ctl.say("\r\nERR: beyond the end of the file system");
            ctl.pcPrompt();
            return;
        }
        const std::size_t page = off / kKrfsPage;
        // s.writes counts the writes of each page. For the first corruptTimes writes of
        // corruptPage, one middle byte is XORed with 0x5A before storing. The reply's CRC covers
        // the stored bytes, so it shows the corruption.
        if (static_cast<int>(page) == k.corruptPage && ++s.writes[page] <= k.corruptTimes && !data_.empty())
            data_[data_.size() / 2] ^= 0x5A;
        if (w.bytes.size() < off + len_) w.bytes.resize(off + len_);
        std::copy(data_.begin(), data_.end(), w.bytes.begin() + static_cast<std::ptrdiff_t>(off));
        if (!atOffset_) w.writePos = off + len_;
        ++s.pagesReceived;
        // pagesReceived counts from the last open, so the drop happens on the N-th page of this
        // upload.
        if (k.dropAfterPages > 0 && s.pagesReceived == k.dropAfterPages) {
            s.writing.reset();
            ctl.logout("\r\nNO CARRIER\r\n");
            return;
        }
        // The page is stored, but neither an answer nor a prompt is sent.
        if (static_cast<int>(page) == k.noReplyPage) return;
        if (k.replyDelayMs > 0) ctl.holdAnswer(k.replyDelayMs);
        ctl.say(fmt::format("\r\n;48,{};42,{};~\r", page, pageCrc(w.bytes, off, len_)));
        ctl.pcPrompt();
    }

    bool atOffset_;
    std::string digits_;
    std::vector<std::size_t> fields_;
    std::size_t len_ = 0;
    std::string data_;
};

// Moves the written bytes into the partition under the file's number, replacing any file already
// stored there. The stored version is the value set by 47, and the time is the clock's current
// time. When no file is open, nothing changes; either way the answer is only the prompt.
std::string closeFile(Controller& ctl) {
    KrfsStore& s = ctl.state().krfs;
    if (s.writing) {
        KrfsStore::Writing& w = *s.writing;
        s.partitions[w.partition].files[w.numName] =
            KrfsStoredFile{w.name, std::move(w.bytes), s.version, ctl.state().clock.now()};
        s.writing.reset();
    }
    return {};
}

// The node is always printed with page 0. A missing partition or number gives only the prompt.
std::string oneNode(Controller& ctl) {
    const KrfsStore& s = ctl.state().krfs;
    const auto part = s.partitions.find(s.partition);
    if (part == s.partitions.end()) return {};
    const auto f = part->second.files.find(s.numName);
    return f == part->second.files.end() ? std::string() : node(f->first, f->second, 0);
}

// Each value command gets a fresh ValueTask bound to the setter of its own member.
template <auto Field>
TaskFactory value() {
    return [](Controller&) -> std::unique_ptr<Task> { return std::make_unique<ValueTask>(&setNumber<Field>); };
}

}  // namespace

void registerPcKrfs(PcCommandTable& table) {
    table.add(40, value<&KrfsStore::partition>());
    table.add(41, value<&KrfsStore::numName>());
    table.add(42, value<&KrfsStore::crc>());
    table.add(43, [](Controller&) -> std::unique_ptr<Task> {
        return std::make_unique<ValueTask>([](KrfsStore& s, const std::string& v) {
            s.textName = v;
            return true;
        });
    });
    table.add(44, value<&KrfsStore::length>());
    table.add(47, value<&KrfsStore::version>());
    table.add(48, value<&KrfsStore::page>());
    table.add(49, value<&KrfsStore::position>());
    table.add(50, value<&KrfsStore::mask>());
    table.addAnswer(51, oneNode);
    table.add(52, [](Controller&) -> std::unique_ptr<Task> { return std::make_unique<ListTask>(); });
    table.add(60, [](Controller&) -> std::unique_ptr<Task> { return std::make_unique<FormatTask>(); });
    // openForWrite prints its own node, so the answer text is empty and AnswerTask adds only the
    // prompt.
    table.addAnswer(65, [](Controller& ctl) {
        openForWrite(ctl);
        return std::string();
    });
    table.add(66, [](Controller&) -> std::unique_ptr<Task> { return std::make_unique<PageTask>(false); });
    table.add(67, [](Controller&) -> std::unique_ptr<Task> { return std::make_unique<PageTask>(true); });
    table.addAnswer(68, closeFile);
}

}  // namespace kr::sim
