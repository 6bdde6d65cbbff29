#pragma once
// One turnstile connection: a client socket with the turnstile's code, description, IP text and
// port text, its receive buffer, and the handlers of its three events. What it has to show goes
// out as pane lines; it knows nothing of the window that shows them.
#include "base/Ocupacao.h"
#include "platform/TClientSocket.h"
#include "turnstile/FrameAssembler.h"

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <vector>

// The panes a connection's lines are meant for: received, sent, and the event log.
enum class Painel { Recebidos, Enviados, Eventos };

// What the program keeps of one turnstile across its connections (each rebuild makes a new one):
// since when its bytes have made no frame and no card read it recognises, and whether the log has
// been told. A controller silent for a day is forgotten, and told of again when it speaks so.
struct MemoriaCatraca {
    static constexpr int64_t kEsquecerAposMs = 24LL * 60 * 60 * 1000;
    int64_t semQuadroDesdeMs = -1;
    bool registrado = false;
    int64_t ultimosBytesMs = -1;
};

class TClienteGPRS : public TClientSocket, private ocupacao::Observador {
    Q_OBJECT
public:
    // Bytes taken from the connection in one receive, and in one read event: what waits is taken
    // at once up to the second bound, so that a read behind a flood does not wait one turn of
    // every other turnstile per receive, while a controller that floods without end still
    // cannot hold the others up (taking a megabyte costs milliseconds).
    static constexpr int kMaxBytesPerRead = 64 * 1024;
    static constexpr int kMaxBytesPerTurn = 1024 * 1024;
    // No card number is longer once normalised as the decision looks it up (a zero-padded read
    // is its card's number): a longer comanda is refused without asking the database.
    static constexpr qsizetype kMaxComanda = 40;
    // How long a controller waits for the answer to a read before it gives up and lets the next
    // guest read: a release that would reach it later is not sent, since it would let whoever
    // stands at the gate then pass. Counted from when the read came, plus the trip back (the
    // connection's round trip, as the system measures it) and a margin for the moments between
    // the decision and the send. Tests shorten it.
    static inline int PacienciaControladorMs = 5000;
    static constexpr int kMargemRespostaMs = 100;
    // Every connection is dropped and made anew this often.
    static constexpr int kPeriodoReconexaoMs = 30000;

    TClienteGPRS();

    int32_t gi_Codigo = 0;
    QString gs_NomeCatraca;
    QString gs_Ip;
    QString gs_Porta;
    // What the turnstile list keeps of this turnstile; the connection's own until it is given one.
    void lembrarEm(MemoriaCatraca& memoria) { memoria_ = &memoria; }

    void doOnConnect(QObject* Sender, TClientWinSocket* Socket);
    void doOnRead(QObject* Sender, TClientWinSocket* Socket);
    void doError(QObject* Sender, TClientWinSocket* Socket, TErrorEvent ErrorEvent, int& ErroCode);

signals:
    // A line for one of the panes, in the order the connection wrote them.
    void linha(Painel painel, const QString& texto);
    // The connection came up or went down.
    void conexaoMudou();

private:
    void mostrarRecebido(const QString& text);
    // Takes every waiting byte into the receive buffer, each receive dated by when its bytes may
    // have come at the earliest; how many came.
    int receber(TClientWinSocket& Socket);
    // The socket looked at when the window's thread begins or ends a stretch away from the
    // message loop: if nothing waits there, whatever comes later came after that moment.
    void olhar(int64_t agoraMs) override;
    // Wakes the connection when what the buffer holds becomes a read by its gap.
    void aguardarLeitura();
    // A controller whose bytes have made no frame and no card read for longer than a rebuild
    // period gets one log line, so that a site sees a controller that speaks differently.
    void acompanharQuadros(bool chegaram, const std::vector<FrameAssembler::Frame>& frames);
    void mostrarDescartados();
    void descartarLeitura(const QString& request);
    // Decides a card-read request and answers it while the answer can still be its read's.
    void responder(const FrameAssembler::Frame& leitura, const QString& request);
    // Why a release decided for a read that came at chegouEmMs must not be sent, if it must not.
    std::optional<QString> motivoParaReter(int64_t chegouEmMs, uint64_t reconexoesAntes);
    void responderPendentesDepois();
    // Asks for this connection's next turn from the message loop (once, however often asked).
    void pedirVez();

    FrameAssembler recebidos_{PacienciaControladorMs};
    QTimer intervalo_;
    // The last moment the socket was seen with nothing waiting.
    qint64 vazioEmMs_ = 0;
    MemoriaCatraca memoriaPropria_;
    MemoriaCatraca* memoria_ = &memoriaPropria_;
    // True while a read of this turnstile is being answered: a read event nested inside it (a
    // message box's loop) only fills the buffer, and the outer one answers what came.
    bool respondendo_ = false;
    // True while a turn asked for has not come: a read event meanwhile only fills the buffer, so
    // the connection's next decision waits for that turn, after every connection served first.
    bool vezPedida_ = false;
};

// Frames a reply and sends it on the client's connection, echoing the start and the end of the
// send in the sent pane.
void proEnviarPacote(TClienteGPRS* p_Client, const QString& ps_ComaEnvi, const QString& ps_Comanda);
