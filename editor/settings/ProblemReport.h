#pragma once

#include "framework/UtilityKit/PString.h"

struct SynthPreset;

// The About page's problem report: a mail with a subject naming the version
// and the machine number, and a body with the system, the processor and the
// current preset, handed to the mail program as one mailto address.
//
// Everything from outside (preset name, author and file name, the system's
// name) is percent-encoded here, so that it can neither end a field nor add
// one: line breaks become "%0D" and "%0A", and every byte but the letters,
// digits and "-._~!$'()*,;:@/=" is escaped ('%', '&', '?', '#', '+' and
// blanks among them). Pure functions; any thread.

// The support address the reports go to.
inline constexpr char kProblemReportAddress[] = "support@vaxo-synth.example";

// "Vaxo v<version> (x64) Bug Report (#<machine number in hex>)", unescaped.
PString MakeProblemReportSubject(char const* version, unsigned machineNumber);

// The body as it goes into the address: the system line, the processor
// information, the preset's line and the closing request, every part
// escaped as above.
PString MakeProblemReportBody(PString const& systemLine, PString const& processorInfo,
                              SynthPreset const& preset);

// Appends text percent-encoded as above.
void AppendMailEscaped(PString& out, char const* text);

// "mailto:<address>?subject=<subject escaped>&body=<body>", the body taken
// as escaped already.
PString MakeProblemReportAddress(char const* address, PString const& subject,
                                 PString const& escapedBody);
