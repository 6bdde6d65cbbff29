/*
 * Drives this binary's private Firebird server through an external script and builds shop
 * databases on it with isql-fb and gfix. shared() keeps one static instance whose root folder is
 * unique per run, starting it whenever it is not running. Every set-up command goes through run(),
 * which throws on any failure. setAlias edits the server's databases.conf in place. ShopSession
 * pairs one connection with one transaction and commits after every statement or query.
 */
#include "FirebirdServer.h"

#include "Files.h"
#include "database/untMD.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {
const QString kScript = QStringLiteral(VORTALIS_SOURCE_DIR "/tests/support/firebird-server");
const QString kSchema = QStringLiteral(VORTALIS_SOURCE_DIR "/tests/fixtures/shop-schema.sql");

// Runs a set-up command; a failure names the command, how it ended and everything it wrote, so
// that a suite whose set-up fails shows the cause.
QString run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(program, args);
    p.write(input);
    // Closing stdin lets a tool that reads its script to end of input, as isql-fb does here,
    // finish instead of waiting forever.
    p.closeWriteChannel();
    // Two minutes at most; a command still running then is reported as not finished.
    const bool finished = p.waitForFinished(120000);
    if (finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    const QString how = !finished ? QStringLiteral("did not finish: ") + p.errorString()
                        : p.exitStatus() != QProcess::NormalExit
                            ? QStringLiteral("crashed")
                            : QStringLiteral("exit code %1").arg(p.exitCode());
    // For example "isql-fb -q -b failed (exit code 1):" followed by stderr, then stdout.
    const QString message = program + u' ' + args.join(u' ') + QStringLiteral(" failed (") + how +
                            QStringLiteral("):\n") +
                            QString::fromLocal8Bit(p.readAllStandardError() + p.readAllStandardOutput());
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    throw std::runtime_error(message.toStdString());
}
} // namespace

// The static is built once; running_ is checked on every call, so a later shared() restarts a
// server that stop() ended.
FirebirdServer& FirebirdServer::shared() {
    static FirebirdServer server;
    if (!server.running_) server.start();
    return server;
}

// Id128 gives the UUID as bare hex digits, so the folder name holds no braces.
FirebirdServer::FirebirdServer()
    : root_(QDir::tempPath() + QStringLiteral("/vortalis-fb-") + QUuid::createUuid().toString(QUuid::Id128)) {
}

FirebirdServer::~FirebirdServer() {
    // Runs at exit, when Qt may be gone: plain system calls only.
    if (running_)
        std::system((kScript + QStringLiteral(" stop ") + root_ + QStringLiteral(" >/dev/null 2>&1"))
                        .toLocal8Bit()
                        .constData());
    // The root goes whether or not the server was running.
    QDir(root_).removeRecursively();
}

void FirebirdServer::start() {
    // The server follows this test binary out, even when the binary dies without stopping it.
    port_ =
        run(kScript, {QStringLiteral("start"), root_, QString::number(QCoreApplication::applicationPid())})
            .toInt();
    // Set only after run() succeeds; a throw leaves it false, so the next shared() tries again.
    running_ = true;
}

void FirebirdServer::stop() {
    run(kScript, {QStringLiteral("stop"), root_});
    // If run() throws, running_ stays true and the destructor still tries to stop the server.
    running_ = false;
}

void FirebirdServer::pause() {
    run(kScript, {QStringLiteral("pause"), root_});
}

void FirebirdServer::resume() {
    run(kScript, {QStringLiteral("resume"), root_});
}

void FirebirdServer::setAlias(const QString& file) {
    const QString conf = root_ + QStringLiteral("/databases.conf");
    QStringList lines;
    // Drops every existing alias line for the program's path and keeps all other lines; empty
    // lines are skipped.
    for (const QString& line : QString::fromUtf8(testfiles::readAll(conf)).split(u'\n', Qt::SkipEmptyParts))
        if (!line.startsWith(QStringLiteral("/NutravaWin/"))) lines << line;
    // An empty file leaves the alias out altogether.
    if (!file.isEmpty()) lines << QStringLiteral("/NutravaWin/Dados/Nutrava.fdb = ") + file;
    testfiles::write(conf, (lines.join(u'\n') + u'\n').toUtf8());
    // The server reads the file again when its modification time, counted in seconds, changes:
    // two changes within one second would look like one.
    static qint64 change = 0;
    QFile f(conf);
    f.open(QIODevice::ReadWrite);
    // A fixed base plus a counter gives each call its own second, whatever the clock says: the
    // first call sets 1000000001, the second 1000000002.
    f.setFileTime(QDateTime::fromSecsSinceEpoch(1'000'000'000 + ++change), QFileDevice::FileModificationTime);
}

void FirebirdServer::createShopDatabase(const QString& file) {
    // Removing first makes CREATE DATABASE start afresh; a missing file is no error.
    QFile::remove(file);
    QFile schema(kSchema);
    schema.open(QIODevice::ReadOnly);
    // The database is created through the server by its connection name, e.g.
    // localhost/3050:root/data/name.fdb, and the schema runs in the same isql session.
    QByteArray script = "CREATE DATABASE '" + connectionName(file).toLocal8Bit() +
                        "' USER 'SYSDBA' PASSWORD 'kestrelio' PAGE_SIZE 4096;\n" + schema.readAll();
    run(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-b")}, script);
    // Test databases need not survive a power cut: commits without forced writes keep the suite quick.
    run(QStringLiteral("gfix"), {QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                 QStringLiteral("-password"), QStringLiteral("kestrelio"),
                                 QStringLiteral("-write"), QStringLiteral("async"), connectionName(file)});
}

QString FirebirdServer::shopDatabase(const QString& name) {
    // Every call recreates the database, so a suite starts from empty tables.
    createShopDatabase(fileFor(name));
    return connectionName(fileFor(name));
}

void connectDataModule(TMD& md, const QString& connectionName) {
    md.ibdConexao.DatabaseName = connectionName;
    md.ibdConexao.Params = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=kestrelio")};
    md.ibdConexao.Open();
}

struct ShopSession::Parts {
    db::Connection connection;
    // Declared after connection so it is built from a constructed connection and destroyed before
    // it.
    db::Transaction transaction{connection};
};

ShopSession::ShopSession(const QString& connectionName) : parts_(new Parts) {
    parts_->connection.DatabaseName = connectionName;
    parts_->connection.Params = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=kestrelio")};
    parts_->connection.Open();
}

ShopSession::~ShopSession() {
    delete parts_;
}

void ShopSession::exec(const QString& sql) {
    // A fresh dataset per statement; the commit right after makes each statement visible to other
    // connections at once.
    db::TDataSet statement(parts_->connection, parts_->transaction);
    statement.SQL = sql;
    statement.ExecSQL();
    parts_->transaction.Commit();
}

void ShopSession::exec(const QStringList& statements) {
    for (const QString& s : statements)
        exec(s);
}

std::vector<QStringList> ShopSession::rows(const QString& sql) {
    db::TDataSet query(parts_->connection, parts_->transaction);
    query.SQL = sql;
    query.Open();
    std::vector<QStringList> result;
    // Every column of the result, found through the statement's own column list.
    for (query.First(); !query.Eof(); query.Next())
        result.push_back(query.RowAsText());
    // Committed only after every row has been read into result.
    parts_->transaction.Commit();
    return result;
}

QString ShopSession::scalar(const QString& sql) {
    auto all = rows(sql);
    // Empty when the query gives no rows or a row with no fields; otherwise the first field of the
    // first row.
    return all.empty() || all.front().isEmpty() ? QString() : all.front().front();
}

void ShopSession::clear() {
    // One DELETE per table, in this order, each committed before the next.
    for (const char* table :
         {"VENDAITEM", "VENDACARTAO", "VENDA", "CADCARTAO", "CADCATRACA", "CAIXASITUACAO", "CONFIGGERAL"})
        exec(QStringLiteral("DELETE FROM %1").arg(QString::fromLatin1(table)));
}
