/*
 * Pins the text side of learning a file name before the transfer: turning a job's arguments into a
 * simulated run, reading the printed name back, and judging whether a folder entry could come from
 * a template. The tests hand over plain strings and compare results, so no tool is started and no
 * path or link here has to exist.
 */
#include "download/planned_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrin {
namespace {

using Strings = std::vector<std::string>;

TEST(PlannedOutput, TheJobsArgumentsSimulatedWithThePrintBeforeTheInput) {
  const Strings job = {"--ignore-config",
                       "--newline",
                       "--progress",
                       "--progress-template",
                       "download:X",
                       "-f",
                       "bv*+ba/b",
                       "--print",
                       "video:KAVRIN_SELECTED_VIDEO|%(height)s",
                       "--no-simulate",
                       "-o",
                       "T%(h&{}p|)s.%(ext)s",
                       "https://example.org/v"};
  // "--progress-template" goes together with its value, so "download:X" must not survive as a
  // stray argument. The job's own "--no-simulate" stays, which is harmless only because
  // "--simulate" comes after it.
  EXPECT_EQ(plannedOutputArgs(job),
            (Strings{"--ignore-config", "-f", "bv*+ba/b", "--print", "video:KAVRIN_SELECTED_VIDEO|%(height)s",
                     "--no-simulate", "-o", "T%(h&{}p|)s.%(ext)s", "--simulate", "--print",
                     "video:KAVRIN_PLANNED_NAME|%(filename)s", "https://example.org/v"}));
  // Here the input is two elements. Were only the last one held back, the print options would land
  // between "--load-info-json" and its path.
  const Strings kept = {"-o", "T.%(ext)s", "--load-info-json", "/tmp/x/.kavrin-source.info.json"};
  EXPECT_EQ(plannedOutputArgs(kept),
            (Strings{"-o", "T.%(ext)s", "--simulate", "--print", "video:KAVRIN_PLANNED_NAME|%(filename)s",
                     "--load-info-json", "/tmp/x/.kavrin-source.info.json"}));
}

TEST(PlannedOutput, TheBaseNameOfTheLastPrintedName) {
  struct Case {
    std::string output;
    std::optional<std::string> base;
  };
  // The second case has two printed names: the later one wins, and only its last dot is cut, so
  // "v1.2" stays whole. A name without a dot counts as not printed.
  const Case cases[] = {
      {"[generic] x: Downloading webpage\nKAVRIN_PLANNED_NAME|/tmp/KAVRIN-download-1/Wetter - 720p.mp4\n",
       "Wetter - 720p"},
      {"KAVRIN_PLANNED_NAME|/a/Erst.webm\r\nKAVRIN_PLANNED_NAME|/a/v1.2 Zweit.mp4\n", "v1.2 Zweit"},
      {"nothing printed\n", std::nullopt},
      {"KAVRIN_PLANNED_NAME|/a/ohne-endung\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parsePlannedOutputBase(c.output), c.base) << c.output;
}

TEST(PlannedOutput, AFolderEntryThatCouldBeTheOutput) {
  struct Case {
    std::string outputTemplate, name;
    bool may;
  };
  // For "ACB" the piece "A" is taken off the front, "B" is found in "CB", and nothing is left to
  // end in "C".
  const Case cases[] = {
      {"Wetter%(kavrin_label_height& - {}p|)s.%(ext)s", "Wetter - 720p.mp4", true},
      {"Wetter%(kavrin_label_height& - {}p|)s.%(ext)s", "Wetter.mp4", true},
      {"Wetter%(kavrin_label_height& - {}p|)s.%(ext)s", "Wetter - 720p.mkv", false},
      {"Wetter%(kavrin_label_height& - {}p|)s.%(ext)s", "Anderes.mp4", false},
      {"%(title,fulltitle|Unbenannt)s - 100%%.%(ext)s", "Was auch immer - 100%.mp4", true},
      {"%(title,fulltitle|Unbenannt)s - 100%%.%(ext)s", "Was auch immer - 100.mp4", false},
      {"A%(x|)sB%(y|)sC.%(ext)s", "AxxBC.mp4", true},
      {"A%(x|)sB%(y|)sC.%(ext)s", "ACB.mp4", false},
      {"AB%(x|)sBA.%(ext)s", "ABA.mp4", false},  // the two pieces may not overlap
      {"%(a|)s%(b|)s.%(ext)s", "irgendwas.mp4", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outputTemplateMayName(c.outputTemplate, c.name, "mp4"), c.may) << c.outputTemplate << " / " << c.name;
  }
}

}  // namespace
}  // namespace kavrin
