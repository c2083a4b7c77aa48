/*
 * Checks that TSerialRuns carries out one run at a time, holds back requests and closes made
 * meanwhile, and reports exceptions. The callbacks write to a list whose order the tests compare.
 * "request again" is only recorded here, so a test starts the following run itself.
 */
#include "controls/SerialRuns.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Records what the runs ask of their window, in order.
class SerialRuns : public ::testing::Test {
 protected:
  // The callbacks write to events, which is constructed after runs and destroyed before it, so
  // they may be called only between the two.
  kel::TSerialRuns runs{{[this] { events.push_back("request again"); }, [this] { events.push_back("close"); },
                         [this](const std::string& text) { events.push_back("report " + text); }}};
  std::vector<std::string> events;
};

TEST_F(SerialRuns, ARequestDuringARunIsCarriedOutAfterIt) {
  int depth = 0;
  int deepest = 0;
  // The outer run brings depth to 1, so a nested one would set deepest to 2. It stays 0, and the
  // two requests lead to a single "request again".
  runs.Run([&] {
    ++depth;
    // What a message box inside the run may let through.
    runs.Run([&] { deepest = ++depth; });
    runs.Run([&] { deepest = ++depth; });
    events.push_back("run ends");
    --depth;
  });
  EXPECT_EQ(deepest, 0) << "never inside the run";
  EXPECT_EQ(events, (std::vector<std::string>{"run ends", "request again"})) << "asked for once";
  EXPECT_FALSE(runs.Running());
}

TEST_F(SerialRuns, ACloseDuringARunWaitsForTheEndOfTheRunsAskedFor) {
  EXPECT_TRUE(runs.MayClose()) << "idle: at once";
  runs.Run([&] {
    // The refused close is remembered: it comes after the second run, the first to end with no
    // request waiting.
    EXPECT_FALSE(runs.MayClose());
    runs.Run([] {});
  });
  // The request made meanwhile is carried out before the close.
  EXPECT_EQ(events, (std::vector<std::string>{"request again"}));
  runs.Run([] {});
  EXPECT_EQ(events, (std::vector<std::string>{"request again", "close"}));
  runs.Run([] {});
  EXPECT_EQ(events.size(), 2u) << "closed once";
}

TEST_F(SerialRuns, AnExceptionIsReportedAndTheNextRunGoesAhead) {
  runs.Run([] { throw std::runtime_error("Cannot write the event log"); });
  // An int carries no what() text, so the report falls back to "Unknown error".
  runs.Run([] { throw 42; });
  bool ran = false;
  runs.Run([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(events, (std::vector<std::string>{"report Cannot write the event log", "report Unknown error"}));
}

TEST_F(SerialRuns, TheReportIsPartOfTheRun) {
  // Has its own object because the report callback calls back into it. The run asked for there is
  // held like one made inside the job, so "request again" comes after the report.
  kel::TSerialRuns reporting{{[this] { events.push_back("request again"); }, [] {},
                              [&](const std::string&) {
                                events.push_back(reporting.Running() ? "report in run" : "report after run");
                                reporting.Run([] {});
                              }}};
  reporting.Run([] { throw std::runtime_error("x"); });
  EXPECT_EQ(events, (std::vector<std::string>{"report in run", "request again"}));
}

}  // namespace
