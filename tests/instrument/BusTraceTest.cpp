/*
 * Tests the bus trace: each driver or control-system call made through the simulated bus becomes a
 * Record passed to the registered sinks, and the text, hex, line and CSV formatters turn those
 * records into readable fields. The BusTrace fixture adds a RecordingSink after the base fixture
 * is set up and removes it before the base is torn down, so anything the base set-up does is not
 * recorded. Tests compare the fields that are the same on every run exactly, and check the clock
 * and stopwatch fields only by their pattern. A TraceFile sink is checked for writing each line at
 * once, for naming a path it cannot open, and for stopping after one failed write.
 */
#include "instrument/TraceFile.h"
#include "instrument/TraceText.h"
#include "tests/support/BusFixture.h"
#include "tests/support/RecordingSink.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

using gpib::trace::Record;
using instrument::TraceData;
using instrument::TraceField;

using testing_support::RecordingSink;

// Every field but the clock and the stopwatch, which differ from run to run.
std::string steadyLine(const Record& record) {
    // Each field is followed by "|", so an empty field shows as "||" in the expected lines, as the
    // Data of ibdev and the Error of a successful call do.
    std::string line;
    // This order fixes the column order of the expected strings: sequence, call, data, result,
    // ibsta, iberr, ibcnt.
    for (const TraceField field :
         {TraceField::Sequence, TraceField::Call, TraceField::Data, TraceField::Result,
          TraceField::Status, TraceField::Error, TraceField::Count}) {
        line += instrument::traceFieldText(record, field, TraceData::Text) + "|";
    }
    return line;
}

class BusTrace : public testing_support::BusFixture {
protected:
    // The sink is added only after the base set-up has finished and removed before the base
    // tear-down, so the records hold what the test body does between them.
    void SetUp() override {
        BusFixture::SetUp();
        gpib::trace::addSink(sink);
    }
    void TearDown() override {
        gpib::trace::removeSink(sink.get());
        BusFixture::TearDown();
    }
    // Builds the steady lines of the records from index from onward; with the default 0 that is
    // every record the sink holds.
    std::vector<std::string> steadyLines(std::size_t from = 0) const {
        std::vector<std::string> lines;
        for (std::size_t i = from; i < sink->records.size(); ++i) {
            lines.push_back(steadyLine(sink->records[i]));
        }
        return lines;
    }
    // addSink is given the shared pointer and removeSink the raw one, so the same object is
    // matched on removal.
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

} // namespace

TEST_F(BusTrace, ConnectAndAQueryOnTheSimulatedSupply) {
    // Connect makes an ibdev, an ibclr and the VMAX? and IMAX? queries, each query being one ibwrt
    // and one ibrd of up to 30 bytes; VOUT adds one more pair, for eight records in all.
    ASSERT_EQ(supply().Connect(2), 1);
    supply().VOUT();
    ASSERT_FALSE(sink->records.empty());
    // Expected sequence numbers are built as offsets from the first record's, so the check holds
    // whatever value the counter has reached.
    const std::uint64_t first = sink->records.front().sequence;
    const auto n = [first](std::uint64_t offset) { return std::to_string(first + offset); };
    // Result is ibsta in decimal: 256 is &H100 and 8448 is &H2100; ibcnt 13 is the byte count of
    // "VMAX 60.000\r\n" and 12 that of "VOUT 0.000\r\n".
    EXPECT_EQ(steadyLines(),
              (std::vector<std::string>{
                  n(0) + "|ibdev(board 0, pad 2, sad 0, tmo 13, eot 1, eos 0)||1|&H100 < CMPL>||0|",
                  n(1) + "|ibclr(ud 1)||256|&H100 < CMPL>||0|",
                  n(2) + "|ibwrt(ud 1, count 5)|\"VMAX?\"|256|&H100 < CMPL>||5|",
                  n(3) + "|ibrd(ud 1, count 30)|\"VMAX 60.000\\r\\n\"|8448|&H2100 < END CMPL>||13|",
                  n(4) + "|ibwrt(ud 1, count 5)|\"IMAX?\"|256|&H100 < CMPL>||5|",
                  n(5) + "|ibrd(ud 1, count 30)|\"IMAX 10.000\\r\\n\"|8448|&H2100 < END CMPL>||13|",
                  n(6) + "|ibwrt(ud 1, count 6)|\"VOUT? \"|256|&H100 < CMPL>||6|",
                  n(7) + "|ibrd(ud 1, count 30)|\"VOUT 0.000\\r\\n\"|8448|&H2100 < END CMPL>||12|",
              }));
    // Time is a date and a clock time to milliseconds, and Duration a whole number of
    // microseconds; their values differ from run to run, so only their shape is checked.
    const std::regex time(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})");
    const std::regex duration(R"(\d+ us)");
    for (const Record& record : sink->records) {
        EXPECT_TRUE(std::regex_match(
            instrument::traceFieldText(record, TraceField::Time, TraceData::Text), time));
        EXPECT_TRUE(std::regex_match(
            instrument::traceFieldText(record, TraceField::Duration, TraceData::Text), duration));
    }
    // Hex mode writes each byte of record 6, the "VOUT? " write, as two upper-case hex digits
    // separated by spaces: six bytes for six characters.
    EXPECT_EQ(instrument::traceFieldText(sink->records[6], TraceField::Data, TraceData::Hex),
              "56 4F 55 54 3F 20");
}

namespace {
// Kept at namespace scope so that the captureless lambda given to setWallClock can read it while
// the test moves it forward.
std::int64_t gFakeWallClock = 0;
}

TEST_F(BusTrace, EachRecordReadsTheWallClockItself) {
    // A clock step (a suspend, a correction) between two calls shows in the second one.
    gpib::trace::setWallClock([] { return gFakeWallClock; });
    gFakeWallClock = 1'700'000'000'000'000;
    ASSERT_EQ(supply().Connect(2), 1);
    // Connect's records are dropped so that the indices start at the VOUT exchange.
    sink->records.clear();
    supply().VOUT();
    gFakeWallClock += 3'600'000'000; // an hour asleep
    supply().IOUT();
    gpib::trace::setWallClock(nullptr);
    // Each query is a write and a read, so record 0 is the VOUT write and record 2 the IOUT write;
    // 1'700'000'000'000'000 plus 3'600'000'000 gives the 1'700'003'600'000'000 expected.
    ASSERT_EQ(sink->records.size(), 4u);
    EXPECT_EQ(sink->records[0].wallClockMicroseconds, 1'700'000'000'000'000);
    EXPECT_EQ(sink->records[2].wallClockMicroseconds, 1'700'003'600'000'000);
}

TEST_F(BusTrace, AFailingCallShowsItsDecodedStatusAndErrorName) {
    // A second supply object apart from the fixture's; the sink still receives its records, record
    // 0 being its ibdev and record 1 its failing ibclr.
    GpibKelvane nobody;
    EXPECT_EQ(nobody.Connect(5), -1); // nobody listens at 5: the clear fails
    ASSERT_GE(sink->records.size(), 2u);
    const Record& clear = sink->records[1];
    // The start of the line holds the sequence and the time, which vary, so the comparison begins
    // at the call name; fields are separated by two spaces, 33024 is &H8100 in decimal, and iberr
    // appears by name because the call failed.
    EXPECT_EQ(instrument::traceLine(clear, TraceData::Text)
                  .substr(instrument::traceLine(clear, TraceData::Text).find("ibclr")),
              "ibclr(ud 1)  Result 33024  ibsta &H8100 < ERR CMPL>  iberr ENOL  ibcnt 0");
}

TEST_F(BusTrace, BytesAreEscapedAndCsvFieldsQuoted) {
    // The nine bytes are passed with an explicit length; CR, LF and tab get their short escapes,
    // the backslash and the quote are escaped, the escape byte and 0xFF become \x1B and \xFF, and
    // the whole is wrapped in quotes.
    EXPECT_EQ(instrument::escapedBytes(std::string("A\r\n\t\\\x1b\"z\xff", 9)),
              R"("A\r\n\t\\\x1B\"z\xFF")");
    EXPECT_EQ(instrument::hexBytes("\r\n+"), "0D 0A 2B");
    Record record;
    record.call = gpib::trace::Call::Ibwrt;
    record.hasData = true;
    record.data = "say \"hi\", twice";
    // Text mode renders the data as "say \"hi\", twice" with surrounding quotes; the CSV row then
    // wraps that in quotes and doubles each quote, which gives the triple quotes at both ends.
    const std::string row = instrument::traceCsvRow(record, TraceData::Text);
    EXPECT_NE(row.find(R"("""say \""hi\"", twice""")"), std::string::npos) << row;
    // Ten columns, each quoted, in the order of the record's fields.
    EXPECT_EQ(instrument::traceCsvHeader(),
              R"("#","Time","Duration","Address","Call","Data","Result","ibsta","iberr","ibcnt")");
}

TEST_F(BusTrace, NothingIsRecordedOnceTheListenerIsGone) {
    // Once the sink this fixture added is removed, active() reports false and the Connect that
    // follows adds nothing to it.
    gpib::trace::removeSink(sink.get());
    EXPECT_FALSE(gpib::trace::active());
    supply().Connect(2);
    EXPECT_TRUE(sink->records.empty());
}

TEST_F(BusTrace, TheFileHoldsEachLineAsSoonAsTheCallIsMade) {
    // The seed of this run goes into the file name, so runs with different seeds use different
    // files.
    const auto path = std::filesystem::temp_directory_path() /
                      ("orvandel-trace-" +
                       std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".txt");
    std::string error;
    // open returns null on failure and puts the reason in error.
    auto file = instrument::TraceFile::open(path.string(), error);
    ASSERT_NE(file, nullptr) << error;
    gpib::trace::addSink(file);
    ASSERT_EQ(supply().Connect(2), 1);

    // Read while the file is still open and being written: everything so far is there.
    std::vector<std::string> lines;
    {
        // The file is read while the TraceFile is still registered and open, so the six lines can
        // only be there if each call was written out as it was made.
        std::ifstream written(path);
        for (std::string line; std::getline(written, line);) {
            lines.push_back(line);
        }
    }
    // Six lines for Connect's six calls: ibdev, ibclr, and a write and a read for each of VMAX?
    // and IMAX?.
    ASSERT_EQ(lines.size(), 6u);
    // The first " ibdev" in the line must be the one that carries pad 2.
    EXPECT_EQ(lines[0].find(" ibdev(board 0, pad 2"), lines[0].find(" ibdev"));
    // Index 3 is the first ibrd; on success the text line leaves out iberr and goes straight from
    // ibsta to ibcnt.
    EXPECT_NE(
        lines[3].find(R"("VMAX 60.000\r\n"  Result 8448  ibsta &H2100 < END CMPL>  ibcnt 13)"),
        std::string::npos)
        << lines[3];
    // The file is taken out of the trace and then released before it is deleted.
    gpib::trace::removeSink(file.get());
    file.reset();
    std::filesystem::remove(path);

    // A path inside a folder that does not exist fails to open, and the error text names that
    // path.
    EXPECT_EQ(instrument::TraceFile::open("/nonexistent-folder/trace.txt", error), nullptr);
    EXPECT_NE(error.find("/nonexistent-folder/trace.txt"), std::string::npos);
}

#ifndef _WIN32
TEST_F(BusTrace, AFullDiskStopsTheFileOnceAndTheProgramGoesOn) {
    std::string error;
    // /dev/full opens, but every write to it fails for lack of space, which drives the
    // write-failure path.
    auto file = instrument::TraceFile::open("/dev/full", error); // every write: no space
    ASSERT_NE(file, nullptr) << error;
    gpib::trace::addSink(file);
    // stderr is captured across two members that each make several driver calls, to show that the
    // warning comes only once.
    testing::internal::CaptureStderr();
    EXPECT_EQ(supply().Connect(2), 1);
    EXPECT_TRUE(supply().VOUT().has_value());
    const std::string said = testing::internal::GetCapturedStderr();
    gpib::trace::removeSink(file.get());
    // The message names the file, the system's reason and the number of the call from which
    // writing stopped.
    EXPECT_TRUE(std::regex_match(said, std::regex("orvandel: the bus trace could not be written "
                                                  "to /dev/full \\(No space left on device\\) "
                                                  "from call [0-9]+ on; writing it has stopped\n")))
        << said; // once, not once a call
    // problem() holds the same message without its first word and the space after it, and without
    // the newline.
    EXPECT_EQ(instrument::TraceFile::problem() + "\n", said.substr(said.find(' ') + 1));
    // The write failure goes only to stderr; no operator prompt is shown.
    EXPECT_TRUE(prompt->asked.empty());
}
#endif

TEST_F(BusTrace, AControlSystemsCallIsALineWithItsDeviceOperationAndValue) {
    // deviceCall records a control-system call: its address, the operation, the value or error
    // text, whether it failed, and its duration in nanoseconds.
    gpib::trace::deviceCall("lab/supply/2", "read OutputVoltage", "12.5", false, 250'000);
    gpib::trace::deviceCall("lab/supply/2", "write Voltage 99",
                            "API_DeviceNotExported: lab/supply/2 is not exported", true, 1'000);
    ASSERT_EQ(sink->records.size(), 2u);
    const Record& read = sink->records[0];
    EXPECT_EQ(instrument::traceFieldText(read, TraceField::Address, TraceData::Text),
              "lab/supply/2");
    EXPECT_EQ(instrument::traceFieldText(read, TraceField::Call, TraceData::Text),
              "read OutputVoltage");
    EXPECT_EQ(instrument::traceFieldText(read, TraceField::Data, TraceData::Text), "\"12.5\"");
    // Result is 1 for a call that did not fail and -1 for one that did.
    EXPECT_EQ(instrument::traceFieldText(read, TraceField::Result, TraceData::Text), "1");
    EXPECT_EQ(read.durationNanoseconds, 250'000);
    // No driver codes: nothing in ibsta, iberr and ibcnt.
    for (const TraceField field : {TraceField::Status, TraceField::Error, TraceField::Count}) {
        EXPECT_EQ(instrument::traceFieldText(read, field, TraceData::Text), "");
    }
    const Record& failed = sink->records[1];
    // Both records take consecutive numbers from one sequence counter.
    EXPECT_EQ(failed.sequence, read.sequence + 1);
    EXPECT_EQ(instrument::traceFieldText(failed, TraceField::Result, TraceData::Text), "-1");
    EXPECT_NE(instrument::traceLine(failed, TraceData::Text)
                  .find("Address lab/supply/2  write Voltage 99  \"API_DeviceNotExported: "
                        "lab/supply/2 is not exported\"  Result -1"),
              std::string::npos)
        << instrument::traceLine(failed, TraceData::Text);
}
