/*
 * Integration tests that drive the turnstile main window against simulated controllers, plus a few
 * tests that use the connection client, the address check and the splitter directly. A
 * `ConnectionCycle` fixture shares one shop database for the suite and resets rows, marker files,
 * the test log and the static connect timeout before each test. Its tests load turnstile rows, run
 * connection passes through buttons, the timer or direct calls, and compare the exact pane lines,
 * log texts and marker files. Tests needing an unreachable network re-run themselves in a child
 * process with its own network namespace and skip otherwise.
 */
#include "ChildRun.h"
#include "DialogRecorder.h"
#include "LogFile.h"
#include "ModalBox.h"
#include "ProgramUnderTest.h"
#include "SimulatedController.h"
#include "platform/failure.h"
#include "turnstile/ipcheck.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {
// Key shared by `runInChild` and `inChild`: the `IsolatedNetwork` tests run only in a child
// started with it and skip everywhere else.
constexpr const char* kIsolated = "VORTALIS_ISOLATED_NETWORK";

// Folder where the program leaves its `<code>.error` marker files; tests remove and recreate it so
// a marker found afterwards was made by that test.
QString markers() {
    return PastaExecutavel() + QStringLiteral("ControleCatraca");
}

class ConnectionCycle : public ::testing::Test {
protected:
    static inline QString database;
    // Runs once before any fixture is constructed, so `database` is already set when the `program`
    // member initializer below uses it.
    static void SetUpTestSuite() {
        database = FirebirdServer::shared().shopDatabase(QStringLiteral("cycle"));
    }
    // `ConnectTimeoutMs` is static and several tests lower it; restoring 21000 here keeps a short
    // timeout from leaking into the next test.
    void SetUp() override {
        ShopSession(database).clear();
        QDir(markers()).removeRecursively();
        QDir().mkpath(markers());
        testlog::clear();
        TClientSocket::ConnectTimeoutMs = 21000;
    }
    void addTurnstiles(const QStringList& rows) { ShopSession(database).exec(rows); }
    // A read answered on the controller's newest connection: the program has run every rebuild
    // it had asked for before it, and the controller has taken every connection made before.
    static void readAnswered(sim::SimulatedController& controller) {
        // The reply count is taken before sending, so the wait below can only succeed on a reply
        // to this read, not on an older one.
        const auto answered = static_cast<int>(controller.replies().size());
        controller.sendRead(QStringLiteral("999"));
        ASSERT_TRUE(controller.waitForReplies(answered + 1));
    }
    // Splits the pane into lines so tests can compare whole lines in order, not substrings.
    QStringList logPane() { return program->window().mmLog->text().split(u'\n'); }
    bool paneHas(const QString& line) { return logPane().contains(line); }

    // Built anew for each test with the suite's database; tests reach the main window through it.
    std::unique_ptr<ProgramUnderTest> program = std::make_unique<ProgramUnderTest>(database);
};
} // namespace

TEST_F(ConnectionCycle, EveryActiveTurnstileIsConnected) {
    sim::SimulatedController a, b;
    ASSERT_TRUE(a.listen() && b.listen());
    // Row 3 is marked inactive with `"N"` and points at controller `a`, so `a` seeing a single
    // connection shows inactive rows are skipped.
    addTurnstiles(
        {catraca(1, QStringLiteral("Entrada"), QStringLiteral("127.0.0.1"), QString::number(a.port())),
         catraca(2, QStringLiteral("Saída"), QStringLiteral("127.1"), QString::number(b.port())),
         catraca(3, QStringLiteral("Inativa"), QStringLiteral("127.0.0.1"), QString::number(a.port()),
                 QStringLiteral("N"))});
    TfrmPrincipal& w = program->window();
    w.ConfigurarCatracas();
    ASSERT_EQ(w.TotalClients(), 2);
    EXPECT_EQ(w.Clients[0]->gi_Codigo, 1);
    EXPECT_EQ(w.Clients[1]->gs_NomeCatraca, QStringLiteral("Saída"));
    EXPECT_EQ(w.Clients[1]->Host, QStringLiteral("127.1"));
    ASSERT_TRUE(a.waitForConnections(1) && b.waitForConnections(1));
    // Four lines are expected: one attempt line and one connected line per active turnstile.
    // Waiting for the count keeps the connected lines, which arrive asynchronously, from being
    // checked early.
    ASSERT_TRUE(eventually([&] { return logPane().size() == 4; }));
    // The two attempt lines come first and in row order; the connected lines may follow in either
    // order, so they are checked with `paneHas`.
    EXPECT_EQ(logPane().mid(0, 2),
              (QStringList{QStringLiteral("Tentando estabelecer comunicação com a catraca[ Entrada]..."),
                           QStringLiteral("Tentando estabelecer comunicação com a catraca[ Saída]...")}));
    EXPECT_TRUE(paneHas(QStringLiteral("Catraca[Entrada] conectada em 127.0.0.1.")));
    EXPECT_TRUE(paneHas(QStringLiteral("Catraca[Saída] conectada em 127.1.")));
    EXPECT_EQ(a.connectionsAccepted(), 1); // the inactive turnstile is not loaded
}

TEST_F(ConnectionCycle, ButtonsAndTimerRebuildEveryConnection) {
    sim::SimulatedController a;
    ASSERT_TRUE(a.listen());
    addTurnstiles(
        {catraca(1, QStringLiteral("Entrada"), QStringLiteral("127.0.0.1"), QString::number(a.port()))});
    TfrmPrincipal& w = program->window();
    w.ConfigurarCatracas();
    ASSERT_TRUE(a.waitForConnections(1));

    // Counts the connections `a` should have accepted: one from the first pass, plus one per
    // rebuild below.
    int expected = 1;
    for (QPushButton* button : {w.btnReconectarCatraca, w.SpeedButton1}) {
        SCOPED_TRACE(button->text().toStdString());
        w.mmLog->clearLines();
        QTest::mouseClick(button, Qt::LeftButton);
        ++expected;
        ASSERT_TRUE(a.waitForConnections(expected));
        // The space after the opening bracket in the attempt line, and its absence in the
        // connected line, are part of the expected text.
        EXPECT_EQ(logPane().first(),
                  QStringLiteral("Inicio do processo para reconectar todas as catracas..."));
        // A rebuild replaces the client list rather than adding to it, so the count stays at one.
        ASSERT_EQ(w.TotalClients(), 1);
    }
    // A timer tick writes no line of its own before the pass.
    w.mmLog->clearLines();
    // Shortening the interval makes the timer tick soon; the wait below shows a tick runs a full
    // pass, and `stop` keeps further passes from running into later tests.
    w.tmrConectarCatracas->setInterval(100);
    ASSERT_TRUE(a.waitForConnections(expected + 1));
    w.tmrConectarCatracas->stop();
    EXPECT_EQ(logPane().first(),
              QStringLiteral("Tentando estabelecer comunicação com a catraca[ Entrada]..."));
}

TEST_F(ConnectionCycle, EventLogIsClearedOnlyPastFiftyLines) {
    TfrmPrincipal& w = program->window();
    // 50 lines are kept and 51 are cleared, so the pane is emptied only when it holds more than
    // fifty lines. With no turnstile rows the pass adds no line of its own.
    for (int lines : {50, 51}) {
        w.mmLog->clearLines();
        for (int i = 0; i < lines; ++i)
            w.mmLog->append(QStringLiteral("linha"));
        w.ConectarCatracas();
        EXPECT_EQ(w.mmLog->lineCount(), lines == 50 ? 50 : 0) << lines;
    }
}

TEST_F(ConnectionCycle, BadTurnstileRowsAndTheGoodOneAfterThem) {
    sim::SimulatedController good, refusing(sim::SimulatedController::Mode::Refuse);
    ASSERT_TRUE(good.listen() && refusing.listen());
    const QString port = QString::number(good.port());
    // The good controller's port in hexadecimal, used below to build hex and `$` port strings that
    // must not be read as that port.
    const QString hexPort = QString::number(good.port(), 16);
    addTurnstiles(
        {catraca(1, QStringLiteral("SemIP"), QString(), port),
         catraca(2, QStringLiteral("SemPorta"), QStringLiteral("127.0.0.1"), QString()),
         catraca(3, QStringLiteral("Alto"), QStringLiteral("192.168.0.256"), port),
         catraca(4, QStringLiteral("Nome"), QStringLiteral("catraca1"), port),
         catraca(5, QStringLiteral("Vazio"), QStringLiteral("127..0.1"), port),
         catraca(6, QStringLiteral("PortaRuim"), QStringLiteral("127.0.0.1"), QStringLiteral("40a1")),
         catraca(7, QStringLiteral("Recusa"), QStringLiteral("127.0.0.1"), QString::number(refusing.port())),
         // Addresses and ports are decimal numbers: these name the good controller in other
         // bases and must not reach it.
         catraca(8, QStringLiteral("HexIP"), QStringLiteral("0x7F.0.0.1"), port),
         catraca(9, QStringLiteral("Hex"), QStringLiteral("127.0.0.1"), QStringLiteral("0x") + hexPort),
         catraca(10, QStringLiteral("Cifrao"), QStringLiteral("127.0.0.1"), QStringLiteral("$") + hexPort),
         catraca(11, QStringLiteral("Expoente"), QStringLiteral("127.0.0.1"), port + QStringLiteral("e0")),
         catraca(12, QStringLiteral("Boa"), QStringLiteral("127.0.0.1"), port),
         catraca(13, QStringLiteral("Espacos"), QStringLiteral("127.0.1"), u' ' + port + u' ')});
    TfrmPrincipal& w = program->window();
    w.ConfigurarCatracas();
    // Only `Boa` and `Espacos` may reach `good` (the second with port padded by spaces and a
    // three-part address); the hex, `$` and exponent forms must fail instead.
    ASSERT_TRUE(good.waitForConnections(2));
    // Row 7 is refused by the refusing controller, so its error line appearing shows the pass has
    // got at least that far.
    ASSERT_TRUE(eventually([&] { return paneHas(QStringLiteral("Código do erro: 10061")); }));
    const QStringList pane = logPane();
    for (const char* line :
         {"Catraca[SemIP].O \"IP da Catraca\" precisa ser informado no PDV Nutrava.",
          "Catraca[SemPorta]. A \"Porta da Catraca\" precisa ser informada no PDV Nutrava.",
          "Catraca[ Alto]. O IP configurado no PDV Nutrava está inválido.",
          "Catraca[ Nome]. O IP configurado no PDV Nutrava está inválido.",
          "Catraca[ Vazio]. O IP configurado no PDV Nutrava está inválido.",
          "Catraca[ HexIP]. O IP configurado no PDV Nutrava está inválido.",
          "Catraca[Boa] conectada em 127.0.0.1.", "Catraca[Espacos] conectada em 127.0.1."})
        EXPECT_TRUE(pane.contains(QString::fromUtf8(line))) << line;
    EXPECT_EQ(good.connectionsAccepted(), 2);
    EXPECT_TRUE(QFile::exists(markers() + QStringLiteral("/00001.error")));
    EXPECT_TRUE(QFile::exists(markers() + QStringLiteral("/10061.error")));
    // The whole log list is compared, so both the number and the order of marker-creation lines
    // are fixed by this expectation.
    EXPECT_EQ(testlog::texts(),
              (QStringList{QStringLiteral("Criar Arquivo para reinciar"),
                           QStringLiteral("Arquivo de erro criado Código do erro: 00001.error"),
                           QStringLiteral("Criar Arquivo para reinciar"),
                           QStringLiteral("Criar Arquivo para reinciar"),
                           QStringLiteral("Criar Arquivo para reinciar"),
                           QStringLiteral("Catraca[Recusa] Código do erro: 10061"),
                           QStringLiteral("Criar Arquivo para reinciar"),
                           QStringLiteral("Arquivo de erro criado Código do erro: 10061")}));
}

TEST_F(ConnectionCycle, ResetByTheControllerIsError10054) {
    sim::SimulatedController a;
    ASSERT_TRUE(a.listen());
    addTurnstiles(
        {catraca(1, QStringLiteral("Entrada"), QStringLiteral("127.0.0.1"), QString::number(a.port()))});
    program->window().ConfigurarCatracas();
    ASSERT_TRUE(a.waitForConnections(1));
    // Waits for the socket to report connected, so the reset below hits an open link and not a
    // connect still under way.
    ASSERT_TRUE(eventually([&] { return program->window().Clients[0]->Socket()->Connected(); }));
    // Created before the reset so that any dialog the error might show is recorded.
    DialogRecorder dialogs;
    // A reset by the controller is expected to give pane code 10054, a 10054 marker and log lines,
    // no dialog, and a closed socket.
    a.resetConnection();
    ASSERT_TRUE(eventually([&] { return paneHas(QStringLiteral("Código do erro: 10054")); }));
    EXPECT_TRUE(QFile::exists(markers() + QStringLiteral("/10054.error")));
    EXPECT_EQ(testlog::texts(),
              (QStringList{QStringLiteral("Catraca[Entrada] Código do erro: 10054"),
                           QStringLiteral("Criar Arquivo para reinciar"),
                           QStringLiteral("Arquivo de erro criado Código do erro: 10054")}));
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_FALSE(program->window().Clients[0]->Socket()->Connected());
}

TEST_F(ConnectionCycle, RebuildAskedForDuringAPassWaitsForItsEnd) {
    // A box opened in the middle of a pass runs a message loop in which the reconnect timer
    // ticks; the list the pass walks must not be emptied and refilled under it.
    sim::SimulatedController a, b;
    ASSERT_TRUE(a.listen() && b.listen());
    addTurnstiles({catraca(1, QStringLiteral("A"), QStringLiteral("127.0.0.1"), QString::number(a.port())),
                   catraca(2, QStringLiteral("B"), QStringLiteral("127.0.0.1"), QString::number(b.port()))});
    TfrmPrincipal& w = program->window();
    // Counts timer ticks so the modal box below can stay open until three ticks have happened
    // inside its loop.
    int ticks = 0;
    QObject::connect(w.tmrConectarCatracas, &QTimer::timeout, w.tmrConectarCatracas, [&] { ++ticks; });
    bool boxShown = false;
    // On the first pane line for turnstile `A`, mid-pass, opens a modal box whose loop lets the
    // timer tick. `boxShown` keeps it to one box, because lines added later also fire `appended`.
    QObject::connect(w.mmLog, &TextPane::appended, w.mmLog, [&] {
        if (boxShown || !paneHas(QStringLiteral("Tentando estabelecer comunicação com a catraca[ A]...")))
            return;
        boxShown = true;
        w.tmrConectarCatracas->setInterval(20);
        EXPECT_TRUE(showModalBoxUntil([&] { return ticks >= 3; }));
        w.tmrConectarCatracas->stop();
    });
    w.ConfigurarCatracas();
    ASSERT_TRUE(boxShown);
    // The pass ended on the list it began with; the rebuild asked for inside it follows once.
    ASSERT_TRUE(a.waitForConnections(2) && b.waitForConnections(2));
    // A read answered on each controller confirms that no rebuild is still pending, so the
    // connection counts below are final.
    ASSERT_NO_FATAL_FAILURE(readAnswered(a));
    ASSERT_NO_FATAL_FAILURE(readAnswered(b));
    EXPECT_EQ(a.connectionsAccepted(), 2);
    EXPECT_EQ(b.connectionsAccepted(), 2);
    ASSERT_EQ(w.TotalClients(), 2);
    EXPECT_EQ(w.Clients[0]->gs_NomeCatraca, QStringLiteral("A"));
    EXPECT_EQ(w.Clients[1]->gs_NomeCatraca, QStringLiteral("B"));
}

// A start-up box stays open longer than the rebuild interval: the timer ticks in its loop before
// the window's first pass, and that pass still makes one connection per turnstile.
TEST_F(ConnectionCycle, TimerBeforeTheFirstPassBuildsNothing) {
    sim::SimulatedController a;
    ASSERT_TRUE(a.listen());
    addTurnstiles({catraca(1, QStringLiteral("A"), QStringLiteral("127.0.0.1"), QString::number(a.port()))});
    TfrmPrincipal& w = program->window();
    int ticks = 0;
    QObject::connect(w.tmrConectarCatracas, &QTimer::timeout, w.tmrConectarCatracas, [&] { ++ticks; });
    // The timer ticks before `ConfigurarCatracas` has run once; these ticks must not build
    // connections of their own.
    w.tmrConectarCatracas->setInterval(20);
    EXPECT_TRUE(showModalBoxUntil([&] { return ticks >= 3; }));
    w.tmrConectarCatracas->stop();
    w.ConfigurarCatracas(); // the window's first showing
    ASSERT_TRUE(a.waitForConnections(1));
    ASSERT_NO_FATAL_FAILURE(readAnswered(a));
    // One client and one accepted connection: the early ticks added neither a client nor a second
    // connection.
    EXPECT_EQ(w.TotalClients(), 1);
    EXPECT_EQ(a.connectionsAccepted(), 1);
}

TEST_F(ConnectionCycle, TurnstileDeactivatedBetweenLoadAndRefresh) {
    sim::SimulatedController a;
    ASSERT_TRUE(a.listen());
    addTurnstiles(
        {catraca(1, QStringLiteral("Entrada"), QStringLiteral("127.0.0.1"), QString::number(a.port()))});
    TfrmPrincipal& w = program->window();
    // Loads the list from the database; the row is then deactivated, so the following
    // `ConectarCatracas` reads the table again and finds no active row.
    w.CarregarCatracas(0, 0);
    ShopSession(database).exec(QStringLiteral("UPDATE CADCATRACA SET CAT_ATIVO = 'N'"));
    w.ConectarCatracas();
    // The pass has already printed the attempt line from the loaded list when the fresh query
    // finds nothing; the client then has an empty name and IP, giving `Catraca[]` and the
    // missing-IP line.
    EXPECT_EQ(
        logPane(),
        (QStringList{QStringLiteral("Tentando estabelecer comunicação com a catraca[ Entrada]..."),
                     QStringLiteral("Não existe nenhuma catraca cadastrada no PDV Nutrava, ou todas estão "
                                    "inativas. Favor verificar."),
                     QStringLiteral("Catraca[].O \"IP da Catraca\" precisa ser informado no PDV Nutrava.")}));
    // Gone from the list at the next rebuild, with only the no-turnstile line.
    w.mmLog->clearLines();
    w.ReconectarCatracas();
    EXPECT_EQ(w.TotalClients(), 0);
    EXPECT_EQ(logPane(), QStringList{QStringLiteral("Não existe nenhuma catraca cadastrada no PDV Nutrava, "
                                                    "ou todas estão inativas. Favor verificar.")});
}

TEST_F(ConnectionCycle, ConnectTimeoutIsReportedWithoutMarker) {
    sim::SimulatedController hanging(sim::SimulatedController::Mode::Unresponsive);
    ASSERT_TRUE(hanging.listen());
    addTurnstiles(
        {catraca(1, QStringLiteral("Longe"), QStringLiteral("127.0.0.1"), QString::number(hanging.port()))});
    // A short connect timeout against a controller that never answers, so the client's own timeout
    // gives code 10060.
    TClientSocket::ConnectTimeoutMs = 300;
    program->window().ConfigurarCatracas();
    ASSERT_TRUE(eventually([&] { return paneHas(QStringLiteral("Código do erro: 10060")); }));
    EXPECT_TRUE(paneHas(QStringLiteral("Catraca[Longe] desligada ou IP[127.0.0.1 ] inacessível!")));
    EXPECT_EQ(testlog::texts(), QStringList{QStringLiteral("Catraca[Longe] Código do erro: 10060")});
    // This failure leaves no marker file, unlike 10054, 10061 and 10065.
    EXPECT_TRUE(QDir(markers()).isEmpty());
}

TEST_F(ConnectionCycle, FailedTurnstileQueryLoadsNothing) {
    // Points the shared database connection at a file that does not exist, so loading the
    // turnstile rows fails.
    MD->ibdConexao.Close();
    MD->ibdConexao.DatabaseName =
        FirebirdServer::shared().connectionName(FirebirdServer::shared().fileFor(QStringLiteral("missing")));
    TfrmPrincipal& w = program->window();
    w.ConfigurarCatracas();
    EXPECT_EQ(w.TotalClients(), 0);
    EXPECT_EQ(logPane(),
              QStringList{QStringLiteral("Não foi possível carregar as catracas do PDV Nutrava.")});
    // The failure is logged once, with its text starting `Erro = `.
    EXPECT_EQ(testlog::startingWith(QStringLiteral("Erro = ")).size(), 1);
}

TEST_F(ConnectionCycle, ControllerClosingInOrderRaisesNoError) {
    sim::SimulatedController closing(sim::SimulatedController::Mode::CloseOnAccept);
    ASSERT_TRUE(closing.listen());
    addTurnstiles(
        {catraca(1, QStringLiteral("Fecha"), QStringLiteral("127.0.0.1"), QString::number(closing.port()))});
    DialogRecorder dialogs;
    TfrmPrincipal& w = program->window();
    w.ConfigurarCatracas();
    ASSERT_TRUE(closing.waitForConnections(1));
    // Connected, then closed by the program once it read the controller's end.
    ASSERT_TRUE(eventually([&] {
        // Once the controller has closed its side, the program is expected to close the client
        // without an error line, dialog or log entry.
        return paneHas(QStringLiteral("Catraca[Fecha] conectada em 127.0.0.1.")) && !w.Clients[0]->Active();
    }));
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(testlog::texts().isEmpty());
}

// The lowest file descriptor number not in use.
int lowestFreeDescriptor() {
    // `fcntl(F_GETFD)` returns -1 for a descriptor number not in use, so the loop stops at the
    // first gap starting from 0.
    int fd = 0;
    while (::fcntl(fd, F_GETFD) != -1)
        ++fd;
    return fd;
}

TEST(ControllerLink, NoSocketToBeHadIsRaisedToTheCaller) {
    TClienteGPRS client;
    client.Host = QStringLiteral("127.0.0.1");
    client.Port = 9;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit exhausted = saved;
    // With the soft limit equal to the lowest free number, creating a socket would need that
    // number, which is at the limit, so it fails. For example, descriptors 0 to 9 open gives a
    // limit of 10, and a new socket would be 10.
    exhausted.rlim_cur = static_cast<rlim_t>(lowestFreeDescriptor());
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &exhausted), 0);
    bool raised = false;
    try {
        // Creating the socket fails before any connect is attempted, so host and port play no
        // part. The failure is expected to come back as a `Failure` exception.
        client.setActive(true);
    } catch (const Failure&) {
        raised = true;
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(raised);
    EXPECT_FALSE(client.Active());
}

// In a network of its own, made for the test, whose loopback is down: a connect fails at once
// (network unreachable), and a controller of the local subnet that is switched off never
// answers the address resolution. The runs below check them in such a network; this one starts
// them there.
TEST(ControllerLink, UnreachableControllersInANetworkOfTheirOwn) {
    // Each named test is run in a child under `unshare --net`, marked by `kIsolated`, so it can
    // set up a network without touching the host's.
    for (const char* test : {"ConnectFailsAtOnce", "SwitchedOffControllerOnTheLocalSubnetTimesOut"}) {
        SCOPED_TRACE(test);
        runInChild(kIsolated, QStringLiteral("IsolatedNetwork.") + QLatin1String(test),
                   {QStringLiteral("unshare"), QStringLiteral("--net")});
    }
}

namespace {
// One turnstile connection started towards an address of the isolated network, its lines in a
// main window's panes; what it wrote to the event pane.
class IsolatedClient {
public:
    // Not a fixture, so it repeats the fixture's clearing of markers and the test log itself.
    IsolatedClient(const QString& name, const QString& host, int port) {
        QDir(markers()).removeRecursively();
        QDir().mkpath(markers());
        testlog::clear();
        frmPrincipal = new TfrmPrincipal();
        client_ = new TClienteGPRS();
        // Routes the client's lines into the window's pane, which is the text `pane()` returns.
        QObject::connect(client_, &TClienteGPRS::linha, frmPrincipal, &TfrmPrincipal::mostrarLinha);
        client_->gs_NomeCatraca = name;
        client_->Host = host;
        client_->Port = port;
        // Host, port and name are set before the client is activated, which starts the connect.
        client_->setActive(true);
    }
    // The client is freed before the window its lines go to is deleted. `frmPrincipal` is not a
    // member of this class; setting it to null after deletion leaves nothing pointing at the
    // deleted window.
    ~IsolatedClient() {
        client_->Free();
        delete frmPrincipal;
        frmPrincipal = nullptr;
    }
    IsolatedClient(const IsolatedClient&) = delete;
    IsolatedClient& operator=(const IsolatedClient&) = delete;
    QString pane() const { return frmPrincipal->mmLog->text(); }

private:
    TClienteGPRS* client_;
};
} // namespace

TEST(IsolatedNetwork, ConnectFailsAtOnce) {
    if (!inChild(kIsolated)) GTEST_SKIP() << "run by ControllerLink";
    TClientSocket::ConnectTimeoutMs = 300;
    IsolatedClient isolated(QStringLiteral("Isolada"), QStringLiteral("127.0.0.1"), 9);
    ASSERT_TRUE(
        eventually([&] { return isolated.pane().contains(QStringLiteral("Código do erro: 10065")); }));
    // No false timeout follows the failure: a timer started now for twice the connect timeout
    // fires after the client's own, had it been left running.
    bool past = false;
    // Fires at twice the connect timeout, i.e. after the client's own timer would have fired had
    // it kept running after the failure.
    QTimer::singleShot(2 * TClientSocket::ConnectTimeoutMs, Qt::PreciseTimer, [&] { past = true; });
    ASSERT_TRUE(eventually([&] { return past; }));
    EXPECT_FALSE(isolated.pane().contains(QStringLiteral("10060")));
    // Unlike a timeout, this failure is expected to leave a 10065 marker and the restart log
    // lines.
    EXPECT_TRUE(QFile::exists(markers() + QStringLiteral("/10065.error")));
    EXPECT_EQ(testlog::texts(),
              (QStringList{QStringLiteral("Catraca[Isolada] Código do erro: 10065"),
                           QStringLiteral("Criar Arquivo para reinciar"),
                           QStringLiteral("Arquivo de erro criado Código do erro: 10065")}));
}

// A subnet of the private network with this host alone on it (192.0.2.1/24 on one end of a veth
// pair, nothing on the other): 192.0.2.9 is a switched-off controller. Linux reports it as an
// unreachable host after some 3 s of unanswered address resolution; Windows as a timed-out
// attempt, which is what a site expects: the unreachable line, no marker, no restart.
TEST(IsolatedNetwork, SwitchedOffControllerOnTheLocalSubnetTimesOut) {
    if (!inChild(kIsolated)) GTEST_SKIP() << "run by ControllerLink";
    for (const QString& command :
         {QStringLiteral("ip link set lo up"), QStringLiteral("ip link add veth0 type veth peer name veth1"),
          QStringLiteral("ip addr add 192.0.2.1/24 dev veth0"), QStringLiteral("ip link set veth0 up"),
          QStringLiteral("ip link set veth1 up")})
        ASSERT_EQ(QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), command}), 0)
            << command.toStdString();
    // Our own timeout must not be what answers.
    TClientSocket::ConnectTimeoutMs = 120000;
    // A local-subnet address with no host behind it: the connect waits on address resolution, and
    // the system ends it before the long client timeout.
    IsolatedClient isolated(QStringLiteral("Desligada"), QStringLiteral("192.0.2.9"), 4001);
    ASSERT_TRUE(
        eventually([&] { return isolated.pane().contains(QStringLiteral("Código do erro: ")); }, 60000));
    // The pane holds exactly the unreachable line and code 10060, so a failure reported this way
    // is handled as a timeout, with no marker file.
    EXPECT_EQ(isolated.pane(), QStringLiteral("Catraca[Desligada] desligada ou IP[192.0.2.9 ] inacessível!\n"
                                              "Código do erro: 10060"));
    EXPECT_EQ(testlog::texts(), QStringList{QStringLiteral("Catraca[Desligada] Código do erro: 10060")});
    EXPECT_TRUE(QDir(markers()).isEmpty());
}

TEST(IpCheck, SplitAndCheck) {
    struct Case {
        const char* ip;
        bool valid;
    };
    // The cases fix what `fncIsIP` accepts beyond plain dotted quads: any number of parts, an
    // empty string, a leading minus, spaces. It rejects a part above 255, letters, an empty inner
    // or trailing part, hex or exponent forms, and non-ASCII digits.
    for (const Case& c :
         {Case{"127.0.0.1", true}, Case{"10.1.2", true}, Case{"1.2.3.4.5", true}, Case{"-1.2.3.4", true},
          Case{"", true}, Case{"192.168.0.256", false}, Case{"300", false}, Case{"catraca1", false},
          Case{"10..0.1", false}, Case{"10.0.0.", false}, Case{" 10.0.0.1 ", true}, Case{"10 0 0 1", true},
          // Parts are decimal numbers: no hexadecimal form, no exponent, no other digits.
          Case{"0x7F.0.0.1", false}, Case{"$7F.0.0.1", false}, Case{"127.0.0.0x1", false},
          Case{"1e2.0.0.1", false}, Case{"127.0.0.\u0661", false}, Case{"127.0.0.\uFF11", false}})
        EXPECT_EQ(fncIsIP(QString::fromUtf8(c.ip)), c.valid) << c.ip;

    QStringList parts;
    // Parts are trimmed, a double-quoted run keeps its dots, a doubled quote inside it gives one
    // quote, and a trailing separator gives an empty last part. For example, `..` gives the empty
    // third part and `"c.d""e"` gives `c.d"e`.
    Split(u'.', QStringLiteral("  a. b..\"c.d\"\"e\".x."), parts);
    EXPECT_EQ(parts, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QString(),
                                  QStringLiteral("c.d\"e"), QStringLiteral("x"), QString()}));
}
