#pragma once

// Seeded random typing on a slate, as the interop sessions do it: inserts of 1–4 characters
// (some outside ASCII) and deletes of 1–3 at random places, random pauses, and now and then a
// new cursor in the awareness state.

#include "realtime/CodeSessionProvider.h"

#include <Crdt.h>
#include <QObject>
#include <QTimer>

#include <random>

class RandomSlateEditor
{
public:
    RandomSlateEditor(vantu::crdt::Doc &doc, vantu::realtime::CodeSessionProvider &provider, quint32 seed)
        : m_doc(doc)
        , m_provider(provider)
        , m_rng(seed)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { step(); });
    }

    void start(int ops)
    {
        m_remaining = ops;
        if (m_remaining > 0)
            m_timer.start(pause());
    }
    int remaining() const { return m_remaining; }
    // Edits the library refused; there should be none.
    int failures() const { return m_failures; }

private:
    void step()
    {
        auto content = m_doc.getText("content");
        const uint64_t length = content.length();
        static const std::u16string alphabet = u"abcdefghij klmnop\néß中";
        if (length > 0 && pick(100) < 35) {
            const uint64_t index = pick(length);
            m_failures += !content.remove(index, std::min<uint64_t>(1 + pick(3), length - index)).ok();
        } else {
            std::u16string piece;
            for (uint64_t n = 1 + pick(4); n > 0; --n)
                piece += alphabet[pick(alphabet.size())];
            m_failures += !content.insert(pick(length + 1), std::u16string_view(piece)).ok();
        }
        if (pick(10) == 0) {
            const uint64_t at = pick(content.length() + 1);
            m_provider.awareness().setLocalStateField(
                "cursor", vantu::crdt::JsonValue::object({{"anchor", content.relativePosition(at).toJsonValue()},
                                                          {"head", content.relativePosition(at).toJsonValue()}}));
        }
        if (--m_remaining > 0)
            m_timer.start(pause());
    }

    uint64_t pick(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(m_rng); }
    int pause() { return 5 + int(pick(35)); }

    vantu::crdt::Doc &m_doc;
    vantu::realtime::CodeSessionProvider &m_provider;
    std::mt19937 m_rng;
    QTimer m_timer;
    int m_remaining = 0;
    int m_failures = 0;
};
