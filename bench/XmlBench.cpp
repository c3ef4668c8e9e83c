// Reading and writing production-sized XML documents, beside Poco's DOM parser reading
// the same text. The reader must stay linear in the size of the document.
#include "foundation/XML.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <benchmark/benchmark.h>

#include <string>

namespace {

using Orvex::String;
using Orvex::XML;
using Orvex::XMLTag;

String Numbered(const wchar_t* stem, long n)
{
    String s(stem);
    s << n;
    return s;
}

// A production file scaled by `scale`: 200 characters, 50 members with their roles and
// 40 scenes at scale 1.
void BuildProduction(XML& document, long scale)
{
    XMLTag* root = document.GetRoot();
    root->NestTag(L"OriginalName", L"The Imaginary Invalid");
    root->NestTag(L"Name", L"The Imaginary Invalid \u2014 Spring tour");
    root->NestTag(L"Book", L"Translated & adapted, 3rd edition");
    root->NestTag(L"Writer", L"Moli\u00e8re");
    root->NestTag(L"ProductionCode", L"K7Q2-P9XW");
    XMLTag* characters = root->NestTag(L"Characters");
    for (long i = 0; i < 200 * scale; ++i)
        characters->NestTag(L"Character", Numbered(L"Character ", i));
    XMLTag* personnel = root->NestTag(L"Personnel");
    for (long i = 0; i < 50 * scale; ++i) {
        XMLTag* person = personnel->NestTag(L"Person");
        person->NestTag(L"Name", Numbered(L"Member ", i));
        person->NestTag(L"Email", Numbered(L"member", i) + L"@example.org");
        person->NestTag(L"SM", i == 0 ? L"yes" : L"no");
        person->NestTag(L"Lights", i % 7 == 0 ? L"yes" : L"no");
        for (long role = 0; role < 4; ++role) {
            XMLTag* acting = person->NestTag(L"Acting", Numbered(L"Character ", (i * 4 + role) % (200 * scale)));
            acting->AddAttr(L"Principal", role == 0 ? L"yes" : L"no");
            acting->AddAttr(L"Understudy", role == 1 ? L"yes" : L"no");
        }
    }
    XMLTag* scenes = root->NestTag(L"Scenes");
    for (long i = 0; i < 40 * scale; ++i)
        scenes->NestTag(L"Scene", Numbered(L"Act 1, scene ", i) + L": \"In Argan's room\"");
}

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
    long bytes = 0;
    for (auto _ : state) {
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
    const String text = written.ToText();
    for (auto _ : state) {
        XML document;
        Orvex::ErrorInfo* error = document.ReadText(text);
        if (error) {
            state.SkipWithError("the document did not read back");
            delete error;
            break;
        }
        benchmark::DoNotOptimize(document.GetRoot()->GetNestedCount());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text.Len()));
}
BENCHMARK(XmlReadText)->Apply(Scales)->Unit(benchmark::kMicrosecond);

void PocoDomParse(benchmark::State& state)
{
    XML written(L"Production");
    BuildProduction(written, state.range(0));
    const std::string text = Orvex::ToUTF8(written.ToText());
    for (auto _ : state) {
        Poco::XML::DOMParser parser;
        Poco::AutoPtr<Poco::XML::Document> document = parser.parseString(text);
        benchmark::DoNotOptimize(document.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}
BENCHMARK(PocoDomParse)->Apply(Scales)->Unit(benchmark::kMicrosecond);

} // namespace
