// The comanda access decision: release, refusal or unregistered card, closing an open sale that
// has nothing to pay. Operations of the data module.
#include "base/untFuncoes.h"
#include "database/FirebirdError.h"
#include "database/tables.h"
#include "database/untMD.h"
#include "rules/AccessStatements.h"
#include "rules/comanda.h"

#include <functional>

namespace {
// A query of the decision failed; the statement layer has logged it.
struct ConsultaFalhou : std::exception {
    const char* what() const noexcept override { return "Uma consulta da decisão de acesso falhou"; }
};

QString booleano(bool value) {
    return value ? QStringLiteral("-1") : QStringLiteral("0");
}

// The rows of the one-row statements, in the types the decision reads them as. The card's code is
// asked for as text of any length, whatever its column; only whether a card was found is read.
// The count is a whole number. The sum is learned from the server: a scale other than its
// column's would round it.
const db::RowForm kFormaCartao = db::RowForm::fixed({{QStringLiteral("CAR_CODIGO"), SQL_VARYING, 0, 32765}});
const db::RowForm kFormaContagem = db::RowForm::fixed({{QStringLiteral("QTDE"), SQL_INT64, 0, 8}});
const db::RowForm kFormaSubtotal = db::RowForm::learned(QStringLiteral("SUBTOTAL"));
const db::RowForm kFormaVenda = db::RowForm::fixed({{QStringLiteral("VEN_CONTROLE"), SQL_LONG, 0, 4},
                                                    {QStringLiteral("CAI_DATA"), SQL_TIMESTAMP, 0, 8},
                                                    {QStringLiteral("LOJ_CODIGO"), SQL_LONG, 0, 4}});
} // namespace

std::unique_ptr<db::TDataSet>
TMD::ConsultarOuFalhar(const QString& sSQL,
                       const std::function<uint8_t(std::unique_ptr<db::TDataSet>&)>& consultar,
                       bool registrar) {
    std::unique_ptr<db::TDataSet> q;
    const uint8_t resultado = consultar(q);
    if (registrar) GravarLogTXT(sSQL);
    if (resultado != 1 || !q) throw ConsultaFalhou{};
    return q;
}

std::unique_ptr<db::TDataSet> TMD::UmaLinhaOuFalhar(const QString& sSQL, const db::RowForm& forma,
                                                    db::Rows& linhas, bool registrar) {
    return ConsultarOuFalhar(
        sSQL, [&](std::unique_ptr<db::TDataSet>& q) { return ConsultarUmaLinha(sSQL, forma, q, linhas); },
        registrar);
}

void TMD::ObterIntervaloCaixaAberto() {
    const FimDasTransacoes fim(*this);
    const QString ls_Sql = regras::sqlIntervaloCaixaAberto();
    auto q = ConsultarOuFalhar(
        ls_Sql, [&](std::unique_ptr<db::TDataSet>& r) { return ConsultarPreparada(ls_Sql, r); });
    gd_MenorDataAberta = q->FieldByName(QStringLiteral("CAI_DATA")).AsDateTime();
    if (q->RecordCount() < 2) {
        gd_MaiorDataAberta = gd_MenorDataAberta;
    } else {
        q->Last();
        gd_MaiorDataAberta = q->FieldByName(QStringLiteral("CAI_DATA")).AsDateTime();
    }
}

bool TMD::CarregarIntervaloCaixaAberto() {
    try {
        ObterIntervaloCaixaAberto();
        return true;
    } catch (const ConsultaFalhou&) {
        return false;
    }
}

bool TMD::ExisteComanda(const QString& ps_Comanda) {
    // One card is enough: several cards of the chip are an answer too.
    db::Rows cartoes = db::Rows::None;
    UmaLinhaOuFalhar(regras::sqlExisteComanda(ps_Comanda), kFormaCartao, cartoes, true);
    return cartoes != db::Rows::None;
}

bool TMD::VerificarStatus(const QString& ps_Comanda) {
    const QString ls_Sql = regras::sqlContagemVendasAbertas(gd_MenorDataAberta, gd_MaiorDataAberta,
                                                            regras::sqlFiltroChip(), ps_Comanda);
    db::Rows linhas = db::Rows::None;
    auto q = UmaLinhaOuFalhar(ls_Sql, kFormaContagem, linhas, true);
    const int32_t qtde = q->FieldByName(QStringLiteral("QTDE")).AsInteger();
    vendasAbertas_ = qtde;
    return qtde == 0;
}

bool TMD::VeriVendEmAbert(QString ps_Comanda, bool& pb_ExisteComanda) {
    // One bound for the whole decision, and its transactions ended however it ends. Its reads are
    // on their own transaction, which stays open; the sale's update is committed before the
    // answer, since a failed commit refuses the card.
    const db::Operation operacao(ibdConexao);
    const FimDasTransacoes fim(*this);
    vendasAbertas_.reset();
    pb_ExisteComanda = true;
    bool liberada = false;
    try {
        liberada = [&] {
            ObterIntervaloCaixaAberto();
            ps_Comanda = regras::normalizarComanda(ps_Comanda);
            GravarLogTXT(QStringLiteral("Comanda de numero : ") + ps_Comanda);
            if (!ExisteComanda(ps_Comanda)) {
                pb_ExisteComanda = false;
                return false;
            }
            if (VerificarStatus(ps_Comanda)) return true;

            GravarLogTXT(QStringLiteral("Verificar Itens abertos"));
            int32_t venControle = 0, lojaCodigo = 0;
            QDateTime caiData;
            if (!VerificarTodosItensAbertos(ps_Comanda, venControle, caiData, lojaCodigo)) {
                GravarLogTXT(QStringLiteral("Resultado da funçãoVerificar Itens abertos : False"));
                return false;
            }
            GravarLogTXT(QStringLiteral("Resultado da funçãoVerificar Itens abertos : True"));
            const bool fechada = AlterarSituacaoVenda(shop::kVendaFechada, venControle, caiData, lojaCodigo);
            GravarLogTXT(QStringLiteral("Status da Comanda apos estar falsa") + booleano(fechada));
            return fechada;
        }();
    } catch (const ConsultaFalhou&) {
        // An access decision fails closed: the card is refused.
        pb_ExisteComanda = true;
    } catch (const db::FirebirdError& e) {
        // A begin or commit around the sale update, which the statement layer does not guard,
        // failed: handled like a failed query, the lost connection recovered, the card refused.
        TratarErro(static_cast<int32_t>(e.code()), e.message());
        pb_ExisteComanda = true;
    }
    return liberada;
}

bool TMD::VerificarTodosItensAbertos(const QString& ps_comanda, int32_t& pi_venControle,
                                     QDateTime& pd_CaiData, int32_t& pi_LojaCodigo) {
    // An aggregate without grouping has exactly one row.
    db::Rows somas = db::Rows::None;
    auto soma =
        UmaLinhaOuFalhar(regras::sqlSubtotalItensAbertos(gd_MenorDataAberta, gd_MaiorDataAberta, ps_comanda),
                         kFormaSubtotal, somas);
    const double subtotal = soma->FieldByName(QStringLiteral("SUBTOTAL")).AsFloat();
    const bool nadaAPagar = subtotal == 0.0;
    GravarLogTXT(QStringLiteral("subtotal da comanda") + regras::formatoGeral(subtotal));
    if (nadaAPagar) {
        const QString ls_Sql = regras::sqlVendaAberta(gd_MenorDataAberta, gd_MaiorDataAberta, ps_comanda);
        // The count said how many rows to expect; one comes with the execution. The rows of more
        // than one sale, and a count that other work made stale meanwhile, are fetched.
        db::Rows linhas = db::Rows::Several;
        std::unique_ptr<db::TDataSet> venda;
        if (vendasAbertas_ == 1) venda = UmaLinhaOuFalhar(ls_Sql, kFormaVenda, linhas);
        if (linhas == db::Rows::Several)
            venda = ConsultarOuFalhar(
                ls_Sql, [&](std::unique_ptr<db::TDataSet>& q) { return ConsultarLeitura(ls_Sql, q); });
        GravarLogTXT(QStringLiteral("informãções comanda") + QString::number(venda->RecordCount()));
        pi_venControle = venda->FieldByName(QStringLiteral("VEN_CONTROLE")).AsInteger();
        pi_LojaCodigo = venda->FieldByName(QStringLiteral("LOJ_CODIGO")).AsInteger();
        pd_CaiData = venda->FieldByName(QStringLiteral("CAI_DATA")).AsDateTime();
    }
    GravarLogTXT(QStringLiteral("Resultado VerificarTodosItensAbertos") + booleano(nadaAPagar));
    return nadaAPagar;
}

bool TMD::AlterarSituacaoVenda(const QString& ps_VenSituacao, int32_t pi_venControle,
                               const QDateTime& pd_CaiData, int32_t pi_LojaCodigo) {
    const FimDasTransacoes fim(*this);
    const QString ls_Sql =
        regras::sqlAlterarSituacaoVenda(ps_VenSituacao, pi_LojaCodigo, pd_CaiData, pi_venControle);
    const uint8_t resultado = ExecutarSQL(ls_Sql, 3, 3);
    GravarLogTXT(QStringLiteral("SQL de alteração da comanda: ") + ls_Sql);
    GravarLogTXT(QStringLiteral("Resultado do erro de executarSQL") + QString::number(resultado));
    // A failed update leaves the auxiliary transaction open with its row lock: it is ended with the
    // work. The decision's reads are on a transaction of their own that nothing here ends: no
    // begin nor commit of the principal transaction, which holds no read of the decision.
    return resultado == 1;
}
