#include "grid/csv_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "grid/grid_model.h"
#include "grid/short_copy.h"
#include "platform/cores.h"
#include "platform/replace_file.h"

namespace kestrine {

namespace {

// Bytes a line may be written past its end in the buffer: cells are moved in whole words.
constexpr size_t kSlack = 32;

constexpr std::array<bool, 256> MakeSpecial() {
    std::array<bool, 256> t{};
    t[','] = t['"'] = t['\r'] = t['\n'] = true;
    return t;
}
constexpr std::array<bool, 256> kSpecial = MakeSpecial();

// Whether any byte of the text is a comma, a double quote, CR or LF; sixteen bytes at a time.
bool AnySpecial(const char* text, size_t size) {
    size_t i = 0;
#if defined(__SSE2__)
    if (size >= 16) {
        const __m128i comma = _mm_set1_epi8(',');
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        __m128i found = _mm_setzero_si128();
        auto scan = [&](const char* at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            found = _mm_or_si128(
                found,
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, quote)),
                             _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
        };
        for (; i + 16 <= size; i += 16) {
            scan(text + i);
        }
        if (i < size) {
            scan(text + size - 16);  // the last sixteen bytes, overlapping ones already seen
        }
        return _mm_movemask_epi8(found) != 0;
    }
#endif
    for (; i < size; ++i) {
        if (kSpecial[static_cast<unsigned char>(text[i])]) {
            return true;
        }
    }
    return false;
}

// Whether a spreadsheet would take the cell for a formula: it starts with = + - @ TAB or CR and
// is not a plain number such as -12.50.
bool LooksLikeFormula(std::string_view cell) {
    if (cell.empty()) {
        return false;
    }
    switch (cell.front()) {
        case '=':
        case '@':
        case '\t':
        case '\r':
            return true;
        case '+':
        case '-':
            break;
        default:
            return false;
    }
    const std::string_view number = cell.substr(1);
    const size_t point = number.find('.');
    const std::string_view whole = number.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
    const auto digits = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    };
    return !digits(whole) || !digits(fraction) || whole.size() + fraction.size() == 0;
}

bool AnyLooksLikeFormula(const TGridRow& row, int cols) {
    for (int c = 0; c < cols; ++c) {
        if (LooksLikeFormula(row.Cell(c))) {
            return true;
        }
    }
    return false;
}

// Writes `prefix` and the cell enclosed in double quotes, each inner double quote doubled;
// returns the end.
char* QuotedCell(char* p, std::string_view prefix, std::string_view cell) {
    *p++ = '"';
    for (std::string_view part : {prefix, cell}) {
        for (char ch : part) {
            if (ch == '"') {
                *p++ = '"';
            }
            *p++ = ch;
        }
    }
    *p++ = '"';
    return p;
}

// Writes the row's cells separated by commas, those that need it quoted and, when guarded,
// those a spreadsheet would run as formulas behind an apostrophe; returns the end.
char* QuotedCells(char* p, const TGridRow& row, int cols, TCsvCells cells) {
    for (int c = 0; c < cols; ++c) {
        if (c > 0) {
            *p++ = ',';
        }
        const std::string_view cell = row.Cell(c);
        const std::string_view prefix =
            cells == TCsvCells::FormulasGuarded && LooksLikeFormula(cell) ? "'" : "";
        if (AnySpecial(cell.data(), cell.size())) {
            p = QuotedCell(p, prefix, cell);
        } else {
            p = std::copy(prefix.begin(), prefix.end(), p);
            CopyShort(p, cell.data(), cell.size());
            p += cell.size();
        }
    }
    return p;
}

// The longest text whose bytes to quote PlainCells marks; a longer one with any takes the careful
// way.
constexpr size_t kMarkedBytes = 4096;

// Marks the commas, CRs and LFs of the text, one bit a byte, sixteen bytes to a word.
void MarkSpecial(const char* text, size_t size, uint16_t* marks) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        marks[i / 16] = static_cast<uint16_t>(_mm_movemask_epi8(_mm_or_si128(
            _mm_cmpeq_epi8(v, comma), _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)))));
    }
#endif
    for (; i < size; i += 16) {
        uint16_t word = 0;
        for (size_t k = 0; k < 16 && i + k < size; ++k) {
            word |= static_cast<uint16_t>(kSpecial[static_cast<unsigned char>(text[i + k])]) << k;
        }
        marks[i / 16] = word;
    }
}

// Whether any byte of [at, at + size) is marked.
bool AnyMarked(const uint16_t* marks, size_t at, size_t size) {
    for (size_t end = at + size; at < end;) {
        const size_t bit = at % 16;
        const size_t take = std::min<size_t>(16 - bit, end - at);
        if (((marks[at / 16] >> bit) & ((1u << take) - 1)) != 0) {
            return true;
        }
        at += take;
    }
    return false;
}

// Writes the row's cells, each followed by a comma, when they all lie in its text (AllText), hold
// no double quote and come to `bytes` at the most; a cell holding a comma, CR or LF is enclosed in
// double quotes. Returns the end, or nullptr (with some of the cells written) when they do not.
// Each cell is moved as one word of kSlack bytes whatever its length; a cell whose word would run
// past the text reads it from a copy of the text's last bytes instead. Writes at most `bytes` and
// three bytes a cell, and kSlack bytes past the end.
char* PlainCells(char* p, const TGridRow& row, int cols, size_t bytes) {
    const std::string_view text = row.AllText();
    if (text.data() == nullptr) {
        return nullptr;
    }
    const size_t span = text.size();
    // A double quote, even among a reply's delimiters, takes the careful way.
    const bool special = AnySpecial(text.data(), span);
    if (special && (span > kMarkedBytes || std::memchr(text.data(), '"', span) != nullptr)) {
        return nullptr;
    }
    uint16_t marks[kMarkedBytes / 16];
    if (special) {
        MarkSpecial(text.data(), span, marks);
    }
    const auto base = reinterpret_cast<uintptr_t>(text.data());
    alignas(16) char tail[2 * kSlack] = {};
    const size_t kept = std::min(kSlack, span);
    std::memcpy(tail + kSlack - kept, text.data() + span - kept, kept);
    const size_t tailStart = span - kSlack;  // wraps for a short text: every cell is in the tail
    for (int c = 0; c < cols; ++c) {
        const std::string_view cell = row.Cell(c);
        const size_t n = cell.size();
        // An empty cell may have no place: it reads its (unused) word from the start.
        const size_t at =
            cell.data() != nullptr ? reinterpret_cast<uintptr_t>(cell.data()) - base : 0;
        if (at > span || n > span - at || n > bytes) {
            return nullptr;
        }
        bytes -= n;
        const bool quoted = special && AnyMarked(marks, at, n);
        *p = '"';
        p += quoted ? 1 : 0;
        const char* from = at + kSlack <= span ? text.data() + at : tail + (at - tailStart);
        std::memcpy(p, from, kSlack);
        if (n > kSlack) {
            std::memcpy(p, text.data() + at, n);
        }
        p += n;
        *p = '"';
        p += quoted ? 1 : 0;
        *p++ = ',';
    }
    return p;
}

// Makes room in `out` for `bytes` past `used`.
void Reserve(std::vector<char>& out, size_t used, size_t bytes) {
    if (used + bytes > out.size()) {
        out.resize(std::max(2 * out.size(), used + bytes));
    }
}

// Where the blocks of output go: opened before the first and closed after the last, all in one
// thread. Each throws std::ios_base::failure when it fails.
class TSink {
  public:
    virtual ~TSink() = default;
    virtual void Open() {}
    // About how many bytes are coming, told after Open.
    virtual void Reserve(size_t) {}
    virtual void Write(const char* data, size_t size) = 0;
    virtual void Close() {}
};

class TStreamSink : public TSink {
  public:
    explicit TStreamSink(std::ostream& out) : out_(out) {}
    void Write(const char* data, size_t size) override {
        errno = 0;
        out_.write(data, static_cast<std::streamsize>(size));
        Check();
    }
    void Close() override {
        errno = 0;
        out_.flush();
        Check();
    }

  private:
    // A stream on a file leaves the system's cause in errno (of this thread); a stream in
    // memory leaves none.
    void Check() const {
        if (!out_) {
            const int error = errno != 0 ? errno : EIO;
            throw std::ios_base::failure("write failed",
                                         std::error_code(error, std::generic_category()));
        }
    }

    std::ostream& out_;
};

class TFileSink : public TSink {
  public:
    TFileSink(const std::string& fileName, bool byteOrderMark)
        : fileName_(fileName), byteOrderMark_(byteOrderMark) {}
    void Open() override {
        file_.emplace(fileName_);
        if (byteOrderMark_) {
            file_->Write(kUtf8ByteOrderMark.data(), kUtf8ByteOrderMark.size());
        }
    }
    void Reserve(size_t bytes) override { file_->Reserve(bytes); }
    void Write(const char* data, size_t size) override { file_->Write(data, size); }
    void Close() override { file_->Commit(); }

  private:
    std::string fileName_;
    bool byteOrderMark_;
    std::optional<TReplacedFile> file_;
};

// Reads the first byte of each row of [first, last) whose text lies apart from the row's before
// it, all at once: their misses, and the page walks that a prefetch may give up on, overlap
// instead of each holding up its own row. Rows in the order of their memory are left to the
// processor's own prefetching.
void TouchScatteredRows(const TGridModel& model, int first, int last) {
    constexpr uintptr_t kNear = 512;  // about two rows of the order grid
    const auto textAt = [&](int r) {
        return reinterpret_cast<uintptr_t>(model.Row(r).AllText().data());
    };
    uintptr_t before = first > 0 ? textAt(first - 1) : 0;
    unsigned sum = 0;
    for (int r = first; r < last; ++r) {
        const uintptr_t at = textAt(r);
        // A row with cells has text at `at` (a row's size is known without reading the row).
        if (model.Row(r).TextSize() > 0 && at - before + kNear > 2 * kNear) {
            sum += *reinterpret_cast<const volatile unsigned char*>(at);
        }
        before = at;
    }
    [[maybe_unused]] volatile unsigned kept = sum;
}

// Makes the lines of rows [first, last) into `out` (grown as needed); returns their bytes.
size_t FormatRows(const TGridModel& model, int first, int last, TCsvCells cells,
                  std::vector<char>& out) {
    // Rows are read a run of kAhead at a time, kAhead rows ahead, and asked for whole kAhead rows
    // ahead: after a sort, rows written one after the other seldom share a page, and a request
    // alone mostly came too late. (Asking for a row's first bytes further ahead made it slower.)
    constexpr int kAhead = 8;
    TouchScatteredRows(model, first, std::min(first + kAhead, last));
    for (int r = first; r < std::min(first + kAhead, last); ++r) {
        model.Row(r).Prefetch();
    }
    const int cols = model.ColCount();
    size_t used = 0;
    for (int r = first; r < last; ++r) {
        if ((r - first) % kAhead == 0 && r + kAhead < last) {
            TouchScatteredRows(model, r + kAhead, std::min(r + 2 * kAhead, last));
        }
        if (r + kAhead < last) {
            model.Row(r + kAhead).Prefetch();
        }
        const TGridRow& row = model.Row(r);
        // The cells' text as the row gives it, each with its comma and perhaps quotes, and a
        // word's slack.
        Reserve(out, used, row.TextSize() + 3 * static_cast<size_t>(cols) + 2 + kSlack);
        char* p = cells == TCsvCells::FormulasGuarded && AnyLooksLikeFormula(row, cols)
                      ? nullptr
                      : PlainCells(out.data() + used, row, cols, row.TextSize());
        if (p != nullptr) {
            --p;  // the comma after the last cell
        } else {
            // Room for the worst case: every cell guarded and quoted and every byte a doubled
            // quote.
            size_t bytes = 0;
            for (int c = 0; c < cols; ++c) {
                bytes += row.Cell(c).size();
            }
            Reserve(out, used, 2 * bytes + 5 * static_cast<size_t>(cols) + 2);
            p = QuotedCells(out.data() + used, row, cols, cells);
        }
        *p++ = '\r';
        *p++ = '\n';
        used = static_cast<size_t>(p - out.data());
    }
    return used;
}

// Makes the CSV in batches of rows, each into a slot of a ring, by the calling thread and a few
// helpers (after a sort the rows lie scattered in memory, and each thread waits for its own); one
// more thread opens the sink and writes the slots in batch order, so that opening the file and the
// system's copy into it overlap the making of the text. Without threads the calling thread does it
// all in turn. The first failure stops every thread and is thrown.
class TCsvPipeline {
  public:
    TCsvPipeline(const TGridModel& model, TCsvCells cells, TSink& sink)
        : model_(model), cells_(cells), sink_(sink) {
        batches_ = (static_cast<size_t>(model.RowCount()) + kBatchRows - 1) / kBatchRows;
    }
    ~TCsvPipeline() {
        Fail(nullptr);
        for (std::thread& t : threads_) {
            if (t.joinable()) {
                t.join();
            }
        }
    }

    void Run() {
        // The writing thread mostly waits for the disk, so it leaves its core to a helper.
        const size_t helpers =
            std::min<size_t>({kMaxHelpers, UsableCores() - 1, batches_ > 0 ? batches_ - 1 : 0});
        slots_.resize(std::clamp<size_t>(batches_, 1, kSlotsPerThread * (helpers + 1)));
        if (!StartThread([this] { WriteSlots(); })) {
            RunAlone();
            return;
        }
        for (size_t i = 0; i < helpers && StartThread([this] { FormatBatches(); }); ++i) {
        }
        FormatBatches();
        for (std::thread& t : threads_) {
            t.join();
        }
        if (error_) {
            std::rethrow_exception(error_);
        }
    }

  private:
    static constexpr size_t kBatchRows = kCsvRowsPerWrite;
    static constexpr size_t kSlotBytes = 1 << 20;  // room for a batch of ordinary rows
    static constexpr size_t kMaxHelpers = 3;
    static constexpr size_t kSlotsPerThread = 3;  // a thread seldom waits for the writer

    struct TSlot {
        std::vector<char> Text;
        size_t Bytes = 0;
        bool Ready = false;
    };

    template <typename F>
    bool StartThread(F body) {
        try {
            threads_.emplace_back(body);
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    size_t Format(size_t batch, std::vector<char>& out) const {
        if (out.size() < kSlotBytes) {
            out.resize(kSlotBytes);
        }
        const size_t first = batch * kBatchRows;
        const size_t last = std::min(first + kBatchRows, static_cast<size_t>(model_.RowCount()));
        return FormatRows(model_, static_cast<int>(first), static_cast<int>(last), cells_, out);
    }
    // The bytes of the CSV if no cell is quoted or guarded.
    size_t PlainBytes() const {
        return model_.TextBytes() + static_cast<size_t>(model_.RowCount()) *
                                        (static_cast<size_t>(model_.ColCount()) + 1);
    }
    void Open() {
        sink_.Open();
        sink_.Reserve(PlainBytes());
    }
    void RunAlone() {
        Open();
        std::vector<char>& text = slots_[0].Text;
        for (size_t b = 0; b < batches_; ++b) {
            sink_.Write(text.data(), Format(b, text));
        }
        sink_.Close();
    }

    void Fail(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        if (!error_) {
            error_ = error;
        }
        stopped_ = true;
        ready_.notify_all();
        freed_.notify_all();
    }

    void FormatBatches() {
        try {
            std::unique_lock lock(mutex_);
            for (;;) {
                if (stopped_ || claimed_ == batches_) {
                    return;
                }
                const size_t batch = claimed_++;
                // The slot is free once the batch a ring before it is written.
                freed_.wait(lock, [&] { return stopped_ || batch < written_ + slots_.size(); });
                if (stopped_) {
                    return;
                }
                TSlot& slot = slots_[batch % slots_.size()];
                lock.unlock();
                const size_t bytes = Format(batch, slot.Text);
                lock.lock();
                slot.Bytes = bytes;
                slot.Ready = true;
                if (batch == written_) {
                    ready_.notify_one();  // the writer waits for no other
                }
            }
        } catch (...) {
            Fail(std::current_exception());
        }
    }

    void WriteSlots() {
        try {
            Open();
            std::unique_lock lock(mutex_);
            while (written_ < batches_) {
                TSlot& slot = slots_[written_ % slots_.size()];
                ready_.wait(lock, [&] { return stopped_ || slot.Ready; });
                if (stopped_) {
                    return;
                }
                lock.unlock();
                sink_.Write(slot.Text.data(), slot.Bytes);
                lock.lock();
                slot.Ready = false;
                ++written_;
                freed_.notify_all();
            }
            lock.unlock();
            sink_.Close();
        } catch (...) {
            Fail(std::current_exception());
        }
    }

    const TGridModel& model_;
    TCsvCells cells_;
    TSink& sink_;
    size_t batches_ = 0;
    std::vector<TSlot> slots_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable ready_;  // the next slot to write is made
    std::condition_variable freed_;  // a slot was written
    size_t claimed_ = 0;             // batches taken by a formatting thread
    size_t written_ = 0;             // batches written, in order
    bool stopped_ = false;
    std::exception_ptr error_;
};

}  // namespace

void WriteCSV(const TGridModel& model, std::ostream& out, TCsvCells cells) {
    TStreamSink sink(out);
    TCsvPipeline(model, cells, sink).Run();
}

void WriteCSVFile(const TGridModel& model, const std::string& fileName, TCsvCells cells,
                  bool byteOrderMark) {
    TFileSink sink(fileName, byteOrderMark);
    TCsvPipeline(model, cells, sink).Run();
}

bool CsvQuoted(std::string_view text) {
    return AnySpecial(text.data(), text.size());
}

bool CsvGuarded(std::string_view cell) {
    return LooksLikeFormula(cell);
}

void AppendCsvCell(std::string_view cell, TCsvCells cells, std::string& out) {
    const std::string_view prefix =
        cells == TCsvCells::FormulasGuarded && LooksLikeFormula(cell) ? "'" : "";
    if (!CsvQuoted(cell)) {
        out.append(prefix).append(cell);
        return;
    }
    // Room for the worst case: every byte a doubled quote.
    const std::size_t at = out.size();
    out.resize(at + 2 * (prefix.size() + cell.size()) + 2);
    out.resize(static_cast<std::size_t>(QuotedCell(out.data() + at, prefix, cell) - out.data()));
}

}  // namespace kestrine
