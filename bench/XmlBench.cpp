// Reading and writing production-sized XML documents, beside Poco's DOM parser reading
// the same text. The reader must stay linear in the size of the document.
#include "bench/ProductionDocument.h"
#include "foundation/XML.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <benchmark/benchmark.h>

#include <string>

namespace {

using Orvex::Bench::BuildProduction;

using Orvex::String;
using Orvex::XML;
using Orvex::XMLTag;

// Each scale is passed to BuildProduction as state.range(0).
const long kScales[] = { 1, 10, 100 };

void Scales(benchmark::internal::Benchmark* b)
{
    for (long scale : kScales)
        b->Arg(scale);
}

void XmlWriteText(benchmark::State& state)
{
    XML document(L"Production");
    BuildProduction(document, state.range(0));
    // Taken from the last text made, so the rate assumes every pass produces the same length.
    long bytes = 0;
    for (auto _ : state) {
        // ToText builds the whole text on each pass; that is the timed work.
        const String text = document.ToText();
        bytes = static_cast<long>(text.Len());
        benchmark::DoNotOptimize(text.Len());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(XmlWriteText)->Apply(Scales)->Unit(benchmark::kMicrosecond);

void XmlReadText(benchmark::State& state)
{
    XML written(L"Production");
    BuildProduction(written, state.range(0));
    // The text is made once outside the loop, so only reading is timed.
    const String text = written.ToText();
    for (auto _ : state) {
        XML document;
        Orvex::ErrorInfo* error = document.ReadText(text);
        // The error is deleted here because the caller owns it.
        if (error) {
            state.SkipWithError("the document did not read back");
            delete error;
            break;
        }
        // Reading the nested count keeps the read from being optimised away.
        benchmark::DoNotOptimize(document.GetRoot()->GetNestedCount());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text.Len()));
}
BENCHMARK(XmlReadText)->Apply(Scales)->Unit(benchmark::kMicrosecond);

void PocoDomParse(benchmark::State& state)
{
    XML written(L"Production");
    BuildProduction(written, state.range(0));
    // Poco gets the UTF-8 form of the same document, and its rate is counted over those bytes.
    const std::string text = Orvex::ToUTF8(written.ToText());
    for (auto _ : state) {
        Poco::XML::DOMParser parser;
        // A new parser each pass, as XmlReadText makes a new document.
        Poco::AutoPtr<Poco::XML::Document> document = parser.parseString(text);
        benchmark::DoNotOptimize(document.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}
BENCHMARK(PocoDomParse)->Apply(Scales)->Unit(benchmark::kMicrosecond);

} // namespace
