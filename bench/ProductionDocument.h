/*
 * Builds a benchmark production document under the root: title fields, then Characters, Personnel
 * and Scenes lists whose sizes grow linearly with scale. Each person's four Acting roles name
 * characters from the Characters list. Numbered supplies the numbered texts.
 */
#pragma once

// A production file for the benchmarks: 200 characters, 50 members with their roles and
// 40 scenes at scale 1.
#include "foundation/XML.h"

namespace Orvex::Bench {

// Appends n to the stem through the String stream operator, e.g. ("Member ", 3) gives "Member 3".
inline String Numbered(const wchar_t* stem, long n)
{
    String s(stem);
    s << n;
    return s;
}

// Fills the document with a production file scaled by `scale`.
inline void BuildProduction(XML& document, long scale)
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
        // Members 0, 7, 14 and so on get lights.
        person->NestTag(L"Lights", i % 7 == 0 ? L"yes" : L"no");
        for (long role = 0; role < 4; ++role) {
            // 50·scale members × 4 roles give 200·scale indices, so each character is acted
            // exactly once; e.g. member 3, role 2 gives "Character 14".
            XMLTag* acting = person->NestTag(L"Acting", Numbered(L"Character ", (i * 4 + role) % (200 * scale)));
            // Role 0 is principal, role 1 understudy, and roles 2 and 3 are neither.
            acting->AddAttr(L"Principal", role == 0 ? L"yes" : L"no");
            acting->AddAttr(L"Understudy", role == 1 ? L"yes" : L"no");
        }
    }
    XMLTag* scenes = root->NestTag(L"Scenes");
    for (long i = 0; i < 40 * scale; ++i)
        scenes->NestTag(L"Scene", Numbered(L"Act 1, scene ", i) + L": \"In Argan's room\"");
}

} // namespace Orvex::Bench
