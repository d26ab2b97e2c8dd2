/*
 * Tests TRadio as a wrapper over a TCustomRadio player. Each test builds a TFakeRadio over a fresh
 * shared TFakeRadioState, drives the radio, then checks the recorded call list and the fields the
 * fake sets. The state outlives the radio, so effects of destruction (unload, destroyed count) can
 * still be read afterwards. The last test instead installs the fake engine's table as the global
 * BassApi binding and restores it before checking.
 */
#include "fake_engine.h"
#include "radio.h"
#include "test_radios.h"

#include <QTest>
#include <QWindow>
#include <memory>

namespace {

// Do-nothing callbacks whose only use is as non-null pointers for the Set...Proc calls.
void status(QString, int32_t) {}
void info(QString, QString) {}
void meta(QString) {}

} // namespace

class TstRadio : public QObject {
    Q_OBJECT

    std::shared_ptr<TFakeRadioState> state;

    std::unique_ptr<TRadio> makeRadio() {
        return std::make_unique<TRadio>(std::make_unique<TFakeRadio>(state));
    }

private slots:
    // A new state per test, so recorded calls, queued play results and the destroyed count never
    // carry over.
    void init() { state = std::make_shared<TFakeRadioState>(); }

    void forwardsEveryOperation() {
        state->volume = 33.5f;
        // Play pops these in order: true for the first Play, false for the second; a third would
        // get false from the empty deque.
        state->playResults = {true, false};
        auto radio = makeRadio();
        radio->InitRadio(5);
        radio->SetStreamURL("http://127.0.0.1:8000/radiozelvorna");
        radio->SetVolume(12.5f);
        // The fake answers state->volume, not the 12.5 just set, so 33.5 shows the answer comes
        // from the player.
        QCOMPARE(radio->GetVolume(), 33.5f);
        QVERIFY(radio->Play());
        QVERIFY(!radio->Play());
        radio->Pause();
        radio->PauseRadioOnIncomingCalls(true);
        radio->UnloadRadio();

        const QStringList expected = {"InitRadio",
                                      "SetStreamURL:http://127.0.0.1:8000/radiozelvorna",
                                      "SetVolume:12.5",
                                      "Play",
                                      "Play",
                                      "Pause",
                                      "PauseRadioOnIncomingCalls:1",
                                      "UnloadRadio"};
        QCOMPARE(state->Calls(), expected);
        QCOMPARE(state->initHandle, TWindowHandle(5));
    }

    void emptyCallbacksAreIgnored() {
        auto radio = makeRadio();
        radio->SetStatusProc(&status);
        // Null setters must not reach the player: only the three non-null installs appear in the
        // expected list.
        radio->SetStatusProc(nullptr);
        radio->SetBroadcastInfoProc(nullptr);
        radio->SetBroadcastInfoProc(&info);
        radio->SetBroadcastMetaProc(&meta);
        radio->SetBroadcastMetaProc(nullptr);

        const QStringList expected = {"SetStatusProc", "SetBroadcastInfoProc",
                                      "SetBroadcastMetaProc"};
        QCOMPARE(state->Calls(), expected);
    }

    // Nothing can be recorded once the player is gone: the unload came first.
    void destructionUnloadsBeforeDestroyingThePlayer() {
        // The temporary radio dies at the end of this statement, so UnloadRadio is recorded right
        // after Play.
        makeRadio()->Play();
        QCOMPARE(state->Calls(), QStringList({"Play", "UnloadRadio"}));
        QCOMPARE(state->destroyed, 1);
    }

    void setOwnerInitialisesWithTheNativeWindow() {
        QWindow window;
        auto radio = makeRadio();
        radio->SetOwner(&window);
        QCOMPARE(radio->Owner(), &window);
        QCOMPARE(state->Calls(), QStringList{"InitRadio"});
        QCOMPARE(state->initHandle, TWindowHandle(window.winId()));

        // Clearing the owner initialises again with handle 0.
        radio->SetOwner(nullptr);
        QCOMPARE(state->initHandle, TWindowHandle(0));
    }

    void defaultPlayerUsesTheGlobalBinding() {
        FakeEngine::instance().reset();
        const BassApi saved = BassApi::Global();
        // Restored before the comparisons, so a failing QCOMPARE, which returns from the test,
        // cannot leave the fake bound globally.
        BassApi::Global() = FakeEngine::table();
        {
            TRadio radio;
            radio.SetStreamURL("http://127.0.0.1:1/");
            radio.Pause();
        }
        // A radio that never played leaves the engine untouched, even when destroyed.
        QCOMPARE(FakeEngine::instance().callCount(), 0);
        QString expectedInit;
        {
            QWindow window;
            TRadio radio;
            radio.SetOwner(&window);
            // The window's id is read while it still exists, before the radio and window are
            // destroyed.
            expectedInit = QStringLiteral("Init(-1,44100,0,%1,null)").arg(window.winId());
        }
        BassApi::Global() = saved;
        // value(0) gives an empty string on an empty log, so the comparison fails rather than
        // reading out of range.
        QCOMPARE(FakeEngine::instance().log().value(0), expectedInit);
    }
};

QTEST_MAIN(TstRadio)
#include "tst_radio.moc"
