#pragma once
// A run of the card dialog over many cards: what it wrote, which cards the database refused, and
// the message that ends it. A refused write does not stop the run; a lost connection does, since
// every later write would meet the reconnect wait.
#include "cards/CardWrite.h"
#include "platform/dialogs.h"

#include <QString>
#include <optional>
#include <vector>

namespace cartoes {

class Execucao {
public:
    // operacao names the run in its messages ("Inserção"); sucesso is the message of a run that
    // wrote everything it meant to.
    Execucao(QString operacao, QString sucesso);

    // A card's write. False when the run must stop here: the connection was lost.
    bool gravar(const QString& cartao, const QString& sql);
    // A write that is no card's; the caller tells its failure in the run's progress text.
    std::optional<FalhaGravacao> gravarOutra(const QString& sql);

    // Cards written so far.
    qint64 gravados() const { return gravados_; }

    struct Aviso {
        dialogs::Kind kind;
        QString texto;
    };
    // The closing message: the success message when every write was committed and the run was
    // not cancelled; otherwise how far it got (andamento, e.g. "gravados 3 de 10 cartões"), where
    // a lost connection stopped it, and the first refused cards with their reasons.
    Aviso aviso(const QString& andamento, bool cancelada = false) const;

    // Refused cards named in the closing message; the rest are only counted.
    static constexpr int kFalhasNomeadas = 5;

private:
    struct Falha {
        QString cartao;
        QString motivo;
    };
    void registrar(const std::optional<FalhaGravacao>& falha);

    QString operacao_;
    QString sucesso_;
    qint64 gravados_ = 0;
    bool falhou_ = false;
    bool interrompida_ = false;
    std::vector<Falha> recusados_;
    qint64 maisRecusados_ = 0;
    std::optional<Falha> parada_;
};

} // namespace cartoes
