#pragma once

// One file's check report written out: as JSON for programs, as lines of
// text for people.

#include <zedivi/check/Findings.h>
#include <zedivi/check/Json.h>

#include <QString>

namespace zedivi_tool {

// The report as one JSON object with the members path, opened, error (only
// when set), strict, producer ({application, appVersion}, only when the
// package names its producer), parts, relationships, missing, unreferenced,
// findings (an array of {id, requirement (empty where none applies),
// severity, part, message, ignored (only when true)}), bytes and ms, in that
// order; findingsLeftOff follows findings when the list was cut. Every
// finding is there, whatever the filter.
void WriteReportJson(JsonWriter& writer, const CheckReport& report);

// The report for people: a line with the counts, then the findings that
// count, errors before warnings, each by part, then by id and message in
// natural order (rId7 before rId10), one per line. With a width above 0 a
// long line goes on over lines indented by four spaces, none passing
// width; with 0 nothing is wrapped. Control characters in names are shown
// as escapes.
QString ReportText(const CheckReport& report, int width);

} // namespace zedivi_tool
