#pragma once
// One write of the card dialog, committed by itself on the auxiliary transaction. Its result is
// always looked at: a failed write is logged by the statement layer (which also recovers a
// lost connection), rolled back, and explained to the operator.
#include <QString>
#include <optional>

namespace cartoes {

// Why a write failed, in the operator's words, and whether the connection was lost with it.
struct FalhaGravacao {
    QString motivo;
    bool conexaoPerdida = false;
};

// Empty when the write is committed.
std::optional<FalhaGravacao> gravar(const QString& sql);

// The operator's words for a database error of a card write.
QString motivoFalhaGravacao(long codigo, const QString& mensagem);

} // namespace cartoes
