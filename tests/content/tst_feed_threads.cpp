// The two parsing thread bodies run on a real worker: what reaches the main thread, in which
// order, and which error ends the body.

#include "feed_threads.h"
#include "worker.h"

#include <QtTest>

using content::RunProgrammeParsing;
using content::RunSponsorParsing;

namespace {

// What one run of a parsing body leaves behind. The worker's hand-offs fill calls and
// mainThreadOnly, and the termination handler fills error. Run returns it by value only after the
// handler has run.
struct TOutcome {
    QStringList calls;          // "name|description|site|picture" and "final", in order
    bool mainThreadOnly = true; // every call arrived on the main thread
    QString error;              // the error that ended the body, if any
};

// Runs body on a worker and waits for its termination handler.
TOutcome Run(const std::function<void(zelvorna::TWorker&, TOutcome&)>& body) {
    // outcome and ended live on Run's stack and both lambdas capture them by reference. So Run
    // must not return while the worker can still reach them: it either sees ended or aborts the
    // process with qFatal.
    TOutcome outcome;
    bool ended = false;
    // The body gets the worker itself, which the parsing functions take as their first argument.
    zelvorna::TWorker* worker =
        zelvorna::TWorker::Create([&](zelvorna::TWorker& self) { body(self, outcome); });
    // Installed before Start so that a body ending at once still reaches the handler. No fatal
    // error leaves error as a null QString, which compares equal to the tables' none.
    worker->SetOnTerminate([&](zelvorna::TWorker* sender) {
        outcome.error = sender->HasFatalError() ? sender->FatalErrorMessage() : QString();
        ended = true;
    });
    // The body runs on the worker thread. Its results reach this thread only through the event
    // loop that qWaitFor spins below.
    worker->Start();
    // qWaitFor processes events while waiting. That lets queued rows, their done callbacks and the
    // termination handler run here; without it, ended would never turn true.
    if (!QTest::qWaitFor([&] { return ended; }, 10000))
        qFatal("worker did not end");
    return outcome;
}

// A JSON string literal (the texts here need no escaping).
QString J(const char* text) {
    // No escaping is done: J("d") gives "d" in quotes, and a text holding a quote or backslash
    // would yield broken JSON.
    return '"' + QString::fromUtf8(text) + '"';
}

// The flag is AND-accumulated: a single call from another thread clears it for good, and later
// main-thread calls cannot set it back.
void Record(TOutcome& outcome, const QString& call) {
    outcome.mainThreadOnly = outcome.mainThreadOnly &&
                             QThread::currentThread() == QCoreApplication::instance()->thread();
    outcome.calls << call;
}

// The main thread's side of a load, recording each step; a row may complete at once or later, as
// a download does.
class TRecordingRows final : public content::TFeedRows {
public:
    // later_ chooses how a row completes. With true, done runs 5 ms after Add, from the event
    // loop, as a picture download would. With false, it runs inside Add itself.
    TRecordingRows(TOutcome& outcome, bool later) : outcome_(outcome), later_(later) {}
    void Add(const QString& first, const QString& second, const QString& third,
             const QString& picture, content::TRowDone done) override {
        // One call is recorded as its four texts joined by '|': Element(J("B")) comes back as
        // "B|d|s|p".
        Record(outcome_, QStringList{first, second, third, picture}.join('|'));
        if (later_)
            QTimer::singleShot(5, QCoreApplication::instance(), done);
        else
            done();
    }
    // The programme tables expect no "final" in any row. So in the cases shown, only the sponsor
    // body reaches Finish.
    void Finish() override { Record(outcome_, "final"); }

private:
    TOutcome& outcome_;
    bool later_;
};

// The rows go to the parsing body as a shared pointer. They hold a reference to the outcome, which
// Run keeps alive until the worker has ended.
std::shared_ptr<content::TFeedRows> Rows(TOutcome& outcome, bool later = false) {
    return std::make_shared<TRecordingRows>(outcome, later);
}

// Builds one JSON object from raw member texts. Callers pass J(...) for strings and bare text for
// numbers, literals, objects or arrays. A null QString in any of the four places leaves that
// member out: Element(J("B"), QString()) has no "Descricao". The picture key is always
// "Url_Image", whatever keys says.
QString Element(const QString& name, const QString& second = J("d"), const QString& third = J("s"),
                const QString& picture = J("p"),
                const QStringList& keys = {"Nome_Patrocinador", "Descricao", "Url_Patrocinador"}) {
    QStringList members;
    if (!name.isNull())
        members << QString("\"%1\": %2").arg(keys[0], name);
    if (!second.isNull())
        members << QString("\"%1\": %2").arg(keys[1], second);
    if (!third.isNull())
        members << QString("\"%1\": %2").arg(keys[2], third);
    if (!picture.isNull())
        members << QString("\"Url_Image\": %1").arg(picture);
    return "{" + members.join(", ") + "}";
}

} // namespace

class TstFeedThreads : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the text to parse, the calls expected in order, and the error that should end
    // the body. Every sponsor row ends in "final", failed or not. Text that is not JSON just gives
    // an empty strip, but a top-level value that is not an array raises an error.
    void sponsorFeed_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("error");
        const QString none;
        // A null QString, standing for "no error".
        QTest::addRow("empty text") << "" << QStringList{"final"} << none;
        QTest::addRow("not json") << "[{\"Nome_Patrocinador\": " << QStringList{"final"} << none;
        QTest::addRow("trailing text") << "[] []" << QStringList{"final"} << none;
        QTest::addRow("empty array") << "[]" << QStringList{"final"} << none;
        QTest::addRow("top-level object")
            << "{\"a\": 1}" << QStringList{"final"} << "Invalid class typecast";
        QTest::addRow("three in array order")
            << "[" + Element(J("Padaria São João"), J("Pão"), J("https://a"), J("http://l/a.png")) +
                   "," + Element(J("B")) + "," + Element(J("C")) + "]"
            << QStringList{"Padaria São João|Pão|https://a|http://l/a.png", "B|d|s|p", "C|d|s|p",
                           "final"}
            << none;
        // Values other than strings become their JSON text, and null becomes empty: 1.50, null,
        // true, false give "1.50||true|false".
        QTest::addRow("texts from other values")
            << "[" + Element("1.50", "null", "true", "false") + "]"
            << QStringList{"1.50||true|false", "final"} << none;
        // A bad element stops the body there. A is kept, and C after the failing B is never read.
        QTest::addRow("second lacks Descricao")
            << "[" + Element(J("A")) + "," + Element(J("B"), QString()) + "," + Element(J("C")) +
                   "]"
            << QStringList{"A|d|s|p", "final"} << "Value 'Descricao' not found";
        QTest::addRow("logo address missing, read in the hand-off")
            << "[" + Element(J("A")) + "," + Element(J("B"), J("d"), J("s"), QString()) + "]"
            << QStringList{"A|d|s|p", "final"} << "Value 'Url_Image' not found";
        // Member names are matched with their letter case: "nome_patrocinador" counts as missing.
        QTest::addRow("name in other letter case")
            << "[{\"nome_patrocinador\": \"A\", \"Descricao\": \"d\", \"Url_Patrocinador\": \"s\", "
               "\"Url_Image\": \"p\"}]"
            << QStringList{"final"} << "Value 'Nome_Patrocinador' not found";
        QTest::addRow("site is an object")
            << "[" + Element(J("A"), J("d"), "{}") + "]" << QStringList{"final"}
            << "Conversion from TJSONObject to string is not supported";
        // An element that is not an object is reported as a missing name, not as a typecast error.
        QTest::addRow("element is a string")
            << "[\"A\"]" << QStringList{"final"} << "Value 'Nome_Patrocinador' not found";
    }
    void sponsorFeed() {
        QFETCH(QString, json);
        QFETCH(QStringList, calls);
        QFETCH(QString, error);
        // json is captured by reference. Run blocks until the worker has ended, so the reference
        // outlives every use.
        const TOutcome outcome = Run([&json](zelvorna::TWorker& self, TOutcome& out) {
            RunSponsorParsing(self, json, Rows(out, true));
        });
        QCOMPARE(outcome.calls, calls);
        QVERIFY(outcome.mainThreadOnly);
        QCOMPARE(outcome.error, error);
    }

    // Thousands of elements cost memory for nothing: the first 500 are read, as if the feed
    // ended there, and no error is raised.
    void longFeedEndsAtTheElementLimit() {
        // The programme keys are used, so each element parses as a complete row.
        const QStringList keys{"Nome_do_Programa", "Descricao_do_Programa", "Url_do_Programa"};
        QStringList elements;
        for (int i = 0; i < 600; ++i)
            elements << Element(J("p"), J("d"), J("u"), J("i"), keys);
        const QString json = "[" + elements.join(',') + "]";
        const TOutcome outcome = Run([&json](zelvorna::TWorker& self, TOutcome& out) {
            RunProgrammeParsing(self, json, Rows(out));
        });
        // The programme body records no "final", so every recorded call is a row. The count
        // therefore equals the limit exactly, and the last call is an ordinary row, not an error.
        QCOMPARE(outcome.calls.size(), int(content::kMaxFeedElements));
        QCOMPARE(outcome.calls.last(), QString("p|d|u|i"));
        QCOMPARE(outcome.error, QString());
    }

    // Unlike the sponsor feed, empty text and an empty array give no calls at all. Text that is
    // not JSON ends the body with the programme feed's own message instead of passing silently.
    void programmeFeed_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("error");
        const QStringList keys{"Nome_do_Programa", "Descricao_do_Programa", "Url_do_Programa"};
        // The accented texts check that UTF-8 comes through the parse and the hand-off unchanged.
        const QString a = Element(J("Café com Notícias"), J("Manhãs"), J("u"), J("p"), keys);
        QTest::addRow("empty text") << "" << QStringList{} << QString();
        // An array left open after its first element.
        QTest::addRow("not json") << "[" + a << QStringList{}
                                  << QString::fromUtf8(content::kInvalidProgrammeFeed);
        QTest::addRow("empty array") << "[]" << QStringList{} << QString();
        QTest::addRow("top-level string") << "\"x\"" << QStringList{} << "Invalid class typecast";
        QTest::addRow("two in array order")
            << "[" + a + "," + Element(J("B"), J("d"), J("s"), J("p"), keys) + "]"
            << QStringList{"Café com Notícias|Manhãs|u|p", "B|d|s|p"} << QString();
        QTest::addRow("second lacks Url_do_Programa")
            << "[" + a + "," + Element(J("B"), J("d"), QString(), J("p"), keys) + "]"
            << QStringList{"Café com Notícias|Manhãs|u|p"} << "Value 'Url_do_Programa' not found";
        QTest::addRow("description is an object")
            << "[" + Element(J("B"), "{\"x\": 1}", J("s"), J("p"), keys) + "]" << QStringList{}
            << "Conversion from TJSONObject to string is not supported";
        QTest::addRow("picture is an array")
            << "[" + Element(J("B"), J("d"), J("s"), "[]", keys) + "]" << QStringList{}
            << "Conversion from TJSONArray to string is not supported";
    }
    void programmeFeed() {
        QFETCH(QString, json);
        QFETCH(QStringList, calls);
        QFETCH(QString, error);
        const TOutcome outcome = Run([&json](zelvorna::TWorker& self, TOutcome& out) {
            // Rows default to completing at once, so each row's done runs inside Add.
            RunProgrammeParsing(self, json, Rows(out));
        });
        QCOMPARE(outcome.calls, calls);
        QVERIFY(outcome.mainThreadOnly);
        QCOMPARE(outcome.error, error);
    }
};

// A core application without widgets is enough here. The event loop still has to run for the
// hand-offs to arrive.
QTEST_GUILESS_MAIN(TstFeedThreads)
#include "tst_feed_threads.moc"
