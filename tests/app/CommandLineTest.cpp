/*
 * Checks how parseCommandLine turns arguments into either a CommandLine to run with or a
 * CommandLineExit carrying text and an exit status. A helper puts the program name first, as argv
 * would hold it. The tests cover the accepted options and their defaults, that every usage error
 * is one line with the program-name prefix and status 2, and that help and version give text with
 * status 0.
 */
#include "app/CommandLine.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <variant>

namespace {

// The list is taken by value so the program name can be prepended without touching the caller's
// list.
std::variant<CommandLine, CommandLineExit> parse(QStringList arguments) {
    arguments.prepend(QStringLiteral("orvandel"));
    return parseCommandLine(arguments);
}

} // namespace

TEST(CommandLine, ReadsWhatTheProgramIsAskedFor) {
    const auto simulated = parse({"--simulate", "--address", "7"});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(simulated));
    EXPECT_TRUE(std::get<CommandLine>(simulated).simulate);
    EXPECT_EQ(std::get<CommandLine>(simulated).simulatedAddress, 7);
    EXPECT_TRUE(std::get<CommandLine>(simulated).moreSimulatedAddresses.empty());

    // In a comma list the first address is the main one, and the rest follow in the order given.
    const auto several = parse({"--simulate", "--address", "2,5,7"});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(several));
    EXPECT_EQ(std::get<CommandLine>(several).simulatedAddress, 2);
    EXPECT_EQ(std::get<CommandLine>(several).moreSimulatedAddresses, (std::vector<int>{5, 7}));

    const auto library = parse({"--gpib-library", "/opt/gpib/libgpib.so"});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(library));
    EXPECT_FALSE(std::get<CommandLine>(library).simulate);
    EXPECT_EQ(std::get<CommandLine>(library).gpibLibrary, "/opt/gpib/libgpib.so");

    const auto adapter = parse({"--adapter", "serial:/dev/ttyACM0@9600"});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(adapter));
    ASSERT_TRUE(std::get<CommandLine>(adapter).adapter.has_value());
    EXPECT_EQ(gpib::transport::describe(*std::get<CommandLine>(adapter).adapter),
              "serial:/dev/ttyACM0@9600");

    const auto database = parse({"--adapter", "tango://lab-db"});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(database));
    EXPECT_FALSE(std::get<CommandLine>(database).adapter.has_value());
    EXPECT_EQ(std::get<CommandLine>(database).controlSystem,
              (bus::ControlSystem{"lab-db", 10000, ""}));
    // With #dbase=no the host, port and device name are all taken from the address.
    const auto server = parse({"--adapter", "tango://127.0.0.1:10001/lab/supply/2#dbase=no"});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(server));
    EXPECT_EQ(std::get<CommandLine>(server).controlSystem,
              (bus::ControlSystem{"127.0.0.1", 10001, "lab/supply/2"}));

    const auto swinging = parse({"--simulate", "--simulate-load", "30"});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(swinging));
    EXPECT_EQ(std::get<CommandLine>(swinging).loadSweepSeconds, 30.0);

    // With no options at all the simulated address defaults to 2.
    const auto plain = parse({});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(plain));
    EXPECT_EQ(std::get<CommandLine>(plain).simulatedAddress, 2);
}

TEST(CommandLine, EveryUsageErrorIsOneLineAndStatusTwo) {
    const QStringList cases[] = {
        {"--bogus"},
        {"--address"},
        {"--address", "5"}, // only the simulated supply listens where it is told
        {"--simulate", "--address", "31"},
        {"--simulate", "--address", "two"},
        {"--simulate", "--address", "-1"},
        {"--simulate", "--address", "2,5,2"}, // each once
        {"--simulate", "--address", "2,"},
        {"--simulate", "--gpib-library", "x.so"},
        {"--gpib-library", "a.so", "--gpib-library", "b.so"},
        {"stray"},
        {"--trace"},
        {"--simulate-load", "60"},
        {"--simulate", "--simulate-load", "0"},
        {"--simulate", "--simulate-load", "nan"},
        {"--adapter", "tcp://"},
        {"--adapter", "serial:/dev/ttyUSB0@fast"},
        {"--adapter", "tcp://host", "--simulate"},
        {"--adapter", "tcp://host", "--gpib-library", "x.so"},
        {"--adapter", "tango://"},
        {"--adapter", "tango://lab-db:10000/lab/supply/2"},
        {"--adapter", "tango://lab-db/lab/supply/2#dbase=no"},
        {"--adapter", "tango://lab-db", "--simulate"},
        {"--trace", ""},
    };
    for (const QStringList& arguments : cases) {
        const auto result = parse(arguments);
        // The joined arguments go with each failure, so the case that broke is named.
        ASSERT_TRUE(std::holds_alternative<CommandLineExit>(result))
            << arguments.join(' ').toStdString();
        const CommandLineExit& exit = std::get<CommandLineExit>(result);
        EXPECT_EQ(exit.status, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(exit.text.startsWith("orvandel: "));
        // Exactly one newline, and it is the last character: the message is a single line.
        EXPECT_EQ(exit.text.count('\n'), 1) << exit.text.toStdString();
        EXPECT_TRUE(exit.text.endsWith('\n'));
    }
}

TEST(CommandLine, HelpAndVersionAreTextWithStatusZero) {
    // The expected version text below is built from the name and version set here.
    QCoreApplication::setApplicationName("orvandel");
    QCoreApplication::setApplicationVersion("1.0.0");
    const auto version = parse({"--version"});
    ASSERT_TRUE(std::holds_alternative<CommandLineExit>(version));
    EXPECT_EQ(std::get<CommandLineExit>(version).status, 0);
    EXPECT_EQ(std::get<CommandLineExit>(version).text, "orvandel 1.0.0\n");

    const auto help = parse({"--help"});
    ASSERT_TRUE(std::holds_alternative<CommandLineExit>(help));
    EXPECT_EQ(std::get<CommandLineExit>(help).status, 0);
    // Help only has to mention each option. Its wording is left free.
    for (const char* option :
         {"--simulate", "--address", "--gpib-library", "--trace", "--adapter", "--simulate-load"}) {
        EXPECT_TRUE(std::get<CommandLineExit>(help).text.contains(option)) << option;
    }
}
