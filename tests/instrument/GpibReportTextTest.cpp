/*
 * Tests the report built from a driver call's ibsta, iberr and ibcnt: a title, then ibsta in hex
 * with the names of its set bits, iberr by name, and ibcnt in hex.
 */
#include "instrument/GpibReportText.h"

#include <gtest/gtest.h>

using instrument::gpibReportText;

TEST(GpibReportText, ShowsTheDriverValuesInItsOwnTerms) {
    struct Case {
        int status;
        int16_t error;
        int16_t count;
        const char* expected;
    };
    // The cases show the rules: with ERR (&H8000) set, iberr is named, or its line is left out if
    // the table lacks the code; with ERR clear, the code is written as a number with a blank for
    // its sign. ibcnt is written as 16 bits, so -1 gives 0xFFFF.
    const Case cases[] = {
        // a failed write to an address where nobody listens
        {0x8100, 2, 0,
         "M\r\nibsta = &H8100 < ERR CMPL>\r\niberr = ENOL <No Listener>\r\nibcnt = 0x0"},
        // a time-out
        {0xC100, 6, 0,
         "M\r\nibsta = &HC100 < ERR TIMO CMPL>\r\niberr = EABO <Op. aborted>\r\nibcnt = 0x0"},
        // ERR with a code the table lacks: three lines only
        {0x8000, 8, 0, "M\r\nibsta = &H8000 < ERR>\r\nibcnt = 0x0"},
        {0x8000, -3, 0, "M\r\nibsta = &H8000 < ERR>\r\nibcnt = 0x0"},
        // a read whose status was 0: ERR clear, the code with its sign position
        {0, 0, 30, "M\r\nibsta = &H0 <>\r\niberr =  0\r\nibcnt = 0x1E"},
        {0x0100, -5, 255, "M\r\nibsta = &H100 < CMPL>\r\niberr = -5\r\nibcnt = 0xFF"},
        // every named bit, bits 9 and 10 only in the number
        {0xFFFF, 20, -1,
         "M\r\nibsta = &HFFFF < ERR TIMO END SRQI RQS CMPL LOK REM CIC ATN TACS LACS DTAS "
         "DCAS>\r\niberr = ETAB <Table overflow>\r\nibcnt = 0xFFFF"},
        {0x8600, 7, 0, "M\r\nibsta = &H8600 < ERR>\r\niberr = ENEB <No GPIB board>\r\nibcnt = 0x0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gpibReportText("M", static_cast<int16_t>(c.status), c.error, c.count),
                  c.expected);
    }
}

TEST(GpibReportText, NamesEveryErrorCodeOfTheDriver) {
    const std::pair<int16_t, const char*> names[] = {
        {0, "EDVR <DOS Error>"},         {1, "ECIC <Not CIC>"},
        {2, "ENOL <No Listener>"},       {3, "EADR <Address Error>"},
        {4, "EARG <Invalid argument>"},  {5, "ESAC <Not Sys Ctrlr>"},
        {6, "EABO <Op. aborted>"},       {7, "ENEB <No GPIB board>"},
        {10, "EOIP <Async I/O in prg>"}, {11, "ECAP <No capability>"},
        {12, "EFSO <File sys. error>"},  {14, "EBUS <Command error>"},
        {15, "ESTB <Status byte lost>"}, {16, "ESRQ <SRQ stuck high>"},
        {20, "ETAB <Table overflow>"},
    };
    for (const auto& [code, name] : names) {
        // -32768 is &H8000 as 16 bits, the ERR bit alone, so each code here is looked up by name,
        // and each named line starts with CR LF.
        EXPECT_EQ(instrument::gpibErrorText(-32768, code), std::string("\r\niberr = ") + name);
    }
    // Codes the table lacks, negative ones included, give empty text.
    for (const int unnamed : {8, 9, 13, 17, 18, 19, 21, 100, -1}) {
        EXPECT_EQ(instrument::gpibErrorText(-32768, static_cast<int16_t>(unnamed)), "") << unnamed;
    }
}
