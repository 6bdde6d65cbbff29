#include "turnstile/TClienteGPRS.h"

#include "base/untFuncoes.h"
#include "database/untMD.h"
#include "platform/regional.h"
#include "rules/comanda.h"
#include "turnstile/codec.h"

#include <QDateTime>
#include <algorithm>

namespace {
QString agora() {
    return regional::shortDateLongTime(QDateTime::currentDateTime());
}

// A clock that only goes forward, for how long ago a read came.
qint64 relogioMs() {
    return ocupacao::agoraMs();
}
} // namespace

TClienteGPRS::TClienteGPRS() {
    OnConnect = [this](QObject* Sender, TClientWinSocket* Socket) { doOnConnect(Sender, Socket); };
    OnRead = [this](QObject* Sender, TClientWinSocket* Socket) { doOnRead(Sender, Socket); };
    OnError = [this](QObject* Sender, TClientWinSocket* Socket, TErrorEvent ErrorEvent, int& ErroCode) {
        doError(Sender, Socket, ErrorEvent, ErroCode);
    };
    // Bytes that make no standard frame become a read once their gap has passed, with no more
    // bytes to set the read event off.
    intervalo_.setSingleShot(true);
    connect(&intervalo_, &QTimer::timeout, this, [this] { pedirVez(); });
}

void TClienteGPRS::mostrarRecebido(const QString& text) {
    emit linha(Painel::Recebidos, agora() + u' ' + text);
    emit linha(Painel::Recebidos, QString());
}

void TClienteGPRS::doOnConnect(QObject*, TClientWinSocket*) {
    vazioEmMs_ = relogioMs();
    emit conexaoMudou();
    try {
        emit linha(Painel::Eventos, QStringLiteral("Catraca[") + gs_NomeCatraca +
                                        QStringLiteral("] conectada em ") + Host + u'.');
    } catch (const std::exception&) {
        CriarArquivoErro(QStringLiteral("00001.error"), QStringLiteral("00001.error"));
    }
}

void TClienteGPRS::doOnRead(QObject*, TClientWinSocket* Socket) {
    // Every waiting byte goes to the receive buffer at once, also while an earlier read of this
    // turnstile is still being answered further down the stack.
    const bool chegaram = receber(*Socket) > 0;
    recebidos_.settle(relogioMs());
    if (respondendo_ || vezPedida_) return;
    respondendo_ = true;
    struct Fim {
        TClienteGPRS& client;
        ~Fim() {
            client.respondendo_ = false;
            client.responderPendentesDepois();
        }
    } fim{*this};

    // A controller has one read outstanding: when several are waiting, it has given up on the
    // older ones, and only the newest is answered. Frames that are no card read are only shown.
    // One decision per event: what came meanwhile waits for this connection's next turn, after
    // every other turnstile, the timer and the window have had theirs.
    mostrarDescartados();
    const std::vector<FrameAssembler::Frame> frames = recebidos_.takeFrames();
    acompanharQuadros(chegaram, frames);
    if (frames.empty() || Freed()) return;
    if (const qsizetype lost = recebidos_.takeOverflow(); lost > 0)
        GravarLogTXT(QStringLiteral("Catraca[") + gs_NomeCatraca + QStringLiteral("] ") +
                     QString::number(lost) +
                     QStringLiteral(" leituras substituídas por outras mais recentes, sem resposta."));
    std::vector<QString> texts;
    for (const FrameAssembler::Frame& frame : frames)
        texts.push_back(unwrapFrame(frame.bytes));
    const auto newest = std::find_if(texts.rbegin(), texts.rend(), isCardReadRequest);
    const auto answered = newest == texts.rend() ? texts.end() : std::prev(newest.base());
    for (auto text = texts.begin(); text != texts.end() && !Freed(); ++text) {
        if (text == answered)
            responder(frames[static_cast<size_t>(text - texts.begin())], *text);
        else if (text < answered && isCardReadRequest(*text))
            descartarLeitura(*text);
        else
            mostrarRecebido(displayText(*text));
    }
}

int TClienteGPRS::receber(TClientWinSocket& Socket) {
    int total = 0;
    QByteArray bytes;
    for (int waiting = Socket.ReceiveBuf(nullptr, -1); waiting > 0 && total < kMaxBytesPerTurn;) {
        bytes.resize(std::min(waiting, kMaxBytesPerRead));
        const int read = Socket.ReceiveBuf(bytes.data(), static_cast<int>(bytes.size()));
        if (read <= 0) break;
        // A read is as old as its bytes. The system's stamp tells when the newest of them came;
        // where the window's thread was held since the socket was last seen empty, one receive
        // may take bytes that came long before that stamp (or there is no stamp), and the
        // bytes count from the earliest moment they may have come.
        const qint64 tomados = relogioMs();
        const int idade = Socket.LastReceiveAgeMs();
        const qint64 ultimo = idade >= 0 ? tomados - idade : tomados;
        const qint64 primeiro = ocupacao::ocupadaDesde(vazioEmMs_) ? std::min(ultimo, vazioEmMs_) : ultimo;
        recebidos_.append(QByteArrayView(bytes.constData(), read), primeiro, ultimo);
        total += read;
        waiting = Socket.ReceiveBuf(nullptr, -1);
        if (waiting == 0) vazioEmMs_ = tomados;
    }
    aguardarLeitura();
    return total;
}

void TClienteGPRS::olhar(int64_t agoraMs) {
    if (Socket()->Connected() && Socket()->ReceiveBuf(nullptr, -1) == 0) vazioEmMs_ = agoraMs;
}

void TClienteGPRS::aguardarLeitura() {
    const qint64 due = recebidos_.settleDueAtMs();
    if (due < 0)
        intervalo_.stop();
    else
        intervalo_.start(static_cast<int>(std::max<qint64>(0, due - relogioMs())));
}

void TClienteGPRS::acompanharQuadros(bool chegaram, const std::vector<FrameAssembler::Frame>& frames) {
    MemoriaCatraca& memoria = *memoria_;
    const qint64 agoraMs = relogioMs();
    if (chegaram) {
        if (memoria.ultimosBytesMs >= 0 && agoraMs - memoria.ultimosBytesMs > MemoriaCatraca::kEsquecerAposMs)
            memoria = {};
        memoria.ultimosBytesMs = agoraMs;
    }
    const bool reconhecido = std::any_of(frames.begin(), frames.end(), [](const FrameAssembler::Frame& f) {
        return f.standard || isCardReadRequest(unwrapFrame(f.bytes));
    });
    if (reconhecido) {
        memoria.semQuadroDesdeMs = -1;
        memoria.registrado = false;
        return;
    }
    if (!chegaram) return;
    if (memoria.semQuadroDesdeMs < 0) memoria.semQuadroDesdeMs = agoraMs;
    if (memoria.registrado || agoraMs - memoria.semQuadroDesdeMs <= kPeriodoReconexaoMs) return;
    memoria.registrado = true;
    GravarLogTXT(QStringLiteral("Catraca[") + gs_NomeCatraca +
                 QStringLiteral("] Recebe dados há mais de %1 segundos sem nenhum quadro nem leitura de "
                                "cartão reconhecidos: o controlador pode falar outro formato.")
                     .arg(kPeriodoReconexaoMs / 1000));
}

void TClienteGPRS::mostrarDescartados() {
    qsizetype count = 0;
    const QByteArray dropped = recebidos_.takeDropped(&count);
    if (count == 0) return;
    QString text = displayText(QString::fromLatin1(dropped));
    if (count > dropped.size()) text += QStringLiteral(" (%1 bytes descartados)").arg(count);
    mostrarRecebido(text);
}

void TClienteGPRS::descartarLeitura(const QString& request) {
    const QString text = displayText(request);
    mostrarRecebido(text);
    GravarLogTXT(QStringLiteral("Catraca[") + gs_NomeCatraca +
                 QStringLiteral("] Leitura substituída por outra mais recente, sem resposta: ") + text);
}

void TClienteGPRS::responder(const FrameAssembler::Frame& leitura, const QString& request) {
    mostrarRecebido(displayText(request));
    const QString comanda = extractComanda(request);
    const QString comandaMostrada = displayText(comanda);
    emit linha(Painel::Recebidos, agora() + QStringLiteral(" Comanda = ") + comandaMostrada);
    const auto registrar = [&](const QString& texto) {
        GravarLogTXT(QStringLiteral("Catraca[") + gs_NomeCatraca + QStringLiteral("] ") + texto);
    };
    if (regras::normalizarComanda(comanda).size() > kMaxComanda) {
        registrar(QStringLiteral("Comanda com mais de ") + QString::number(kMaxComanda) +
                  QStringLiteral(" caracteres, sem consulta ao banco: ") + comandaMostrada);
        proEnviarPacote(this, kRespostaSemCadastro, comandaMostrada);
        return;
    }
    // The decision's reads are ended once the reply has gone, since they hold nothing the reply
    // needs; that ending has a short bound of its own, whatever the decision took of its own.
    const TMD::FimDasTransacoes fim(*MD);
    const uint64_t reconexoes = MD->Reconexoes();
    bool existe = false;
    const bool liberada = MD->VeriVendEmAbert(comanda, existe);
    // Replaced by a rebuild while the decision ran: the controller asks again on the new
    // connection.
    if (Freed()) return;
    // A controller gives up on a read that takes too long and reads the next guest; replies
    // carry no card number, so a late decision must never answer that newer read, not even one
    // whose first bytes only have come. Bytes that cannot begin a read (a line end after the
    // frame, a status frame) change nothing.
    receber(*Socket());
    if (recebidos_.requestBegun(leitura.bytes.front())) {
        registrar(QStringLiteral("Resposta da comanda ") + comandaMostrada +
                  QStringLiteral(" não enviada: chegou uma leitura mais recente durante a consulta."));
        return;
    }
    // A refusal lets nobody through and may go late; a release only while it can still be the
    // answer to its read.
    if (liberada) {
        if (const std::optional<QString> motivo = motivoParaReter(leitura.cameAtMs, reconexoes)) {
            registrar(QStringLiteral("Liberação da comanda ") + comandaMostrada + QStringLiteral(" não enviada: ") +
                      *motivo);
            return;
        }
    }
    const QString& resposta =
        liberada ? kRespostaLiberado : (existe ? kRespostaNegado : kRespostaSemCadastro);
    proEnviarPacote(this, resposta, comandaMostrada);
}

std::optional<QString> TClienteGPRS::motivoParaReter(int64_t chegouEmMs, uint64_t reconexoesAntes) {
    if (MD->Reconexoes() != reconexoesAntes)
        return QStringLiteral("a conexão com o banco de dados foi perdida durante a consulta.");
    const qint64 idadeMs = relogioMs() - chegouEmMs;
    const QString paciencia = QString::number(PacienciaControladorMs / 1000.0);
    if (idadeMs > PacienciaControladorMs)
        return QStringLiteral("a leitura chegou há mais de %1 segundos e a catraca já não espera a resposta.")
            .arg(paciencia);
    // The controller counts its patience from when the read left it: the read's way here and
    // the reply's way back are one round trip.
    const int idaEVoltaMs = std::max(Socket()->RoundTripMs(), 0);
    if (idadeMs + idaEVoltaMs + kMargemRespostaMs > PacienciaControladorMs)
        return QStringLiteral("a leitura chegou há %1 ms e, com %2 ms de ida e volta até a catraca, a resposta "
                              "chegaria depois dos %3 segundos que ela espera.")
            .arg(idadeMs)
            .arg(idaEVoltaMs)
            .arg(paciencia);
    return std::nullopt;
}

void TClienteGPRS::responderPendentesDepois() {
    aguardarLeitura();
    // Reads that came meanwhile, or while a failure unwound the answer to an earlier one, are
    // answered from the message loop, not left waiting for the controller's next bytes.
    if (!recebidos_.hasFrames() || Freed()) return;
    pedirVez();
}

void TClienteGPRS::pedirVez() {
    if (vezPedida_) return;
    vezPedida_ = true;
    later([this] {
        vezPedida_ = false;
        if (!respondendo_) doOnRead(this, Socket());
    });
}

void TClienteGPRS::doError(QObject*, TClientWinSocket*, TErrorEvent, int& ErroCode) {
    emit conexaoMudou();
    if (ErroCode == winsock::kTimedOut)
        emit linha(Painel::Eventos, QStringLiteral("Catraca[") + gs_NomeCatraca +
                                        QStringLiteral("] desligada ou IP[") + Host +
                                        QStringLiteral(" ] inacessível!"));
    GravarLogTXT(QStringLiteral("Catraca[") + gs_NomeCatraca + QStringLiteral("] Código do erro: ") +
                 QString::number(ErroCode));
    emit linha(Painel::Eventos, QStringLiteral("Código do erro: ") + QString::number(ErroCode));
    if (ErroCode != winsock::kTimedOut) {
        GravarLogTXT(QStringLiteral("Criar Arquivo para reinciar"));
        CriarArquivoErro(NomeArquivoErro(ErroCode), QString::number(ErroCode));
    }
    ErroCode = 0;
}

void proEnviarPacote(TClienteGPRS* p_Client, const QString& ps_ComaEnvi, const QString& ps_Comanda) {
    const auto enviado = [p_Client](const QString& texto) { emit p_Client->linha(Painel::Enviados, texto); };
    try {
        enviado(QStringLiteral("Inicio envio: ") + agora() + u' ' + ps_ComaEnvi +
                QStringLiteral(" Comanda: ") + ps_Comanda);
        enviado(QString());
        TByteArray frame;
        stringToBytes(ps_ComaEnvi, frame);
        p_Client->Socket()->SendBuf(frame.data(), static_cast<int>(frame.size()));
        enviado(QStringLiteral("Fim envio: ") + agora() + u' ' + ps_ComaEnvi + QStringLiteral(" Comanda: ") +
                ps_Comanda);
        enviado(QString());
    } catch (const std::exception&) {
        emit p_Client->linha(Painel::Eventos, QStringLiteral("Catraca[") + p_Client->gs_NomeCatraca +
                                                  QStringLiteral("]. Erro ao enviar dados."));
    }
}
