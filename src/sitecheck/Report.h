#pragma once
// What the site check found: one finding a line, each with its level, a stable code for scripts
// and support, the finding in plain Portuguese and, for a problem, what to do about it.
#include <QByteArray>
#include <QString>
#include <vector>

namespace verificacao {

enum class Nivel { Ok, Atencao, Erro };

// The checks, in the order they run.
enum class Etapa { Arquivos = 1, Servidor, Tabelas, Caixa, Catracas, Terminal };

struct Achado {
    Etapa etapa;
    Nivel nivel;
    QString codigo;
    QString mensagem;
    QString acao; // empty for an OK
};

class Relatorio {
public:
    void ok(Etapa etapa, const QString& codigo, const QString& mensagem);
    void atencao(Etapa etapa, const QString& codigo, const QString& mensagem, const QString& acao);
    void erro(Etapa etapa, const QString& codigo, const QString& mensagem, const QString& acao);

    const std::vector<Achado>& achados() const { return achados_; }
    // 0 when nothing is an error, 1 otherwise.
    int statusSaida() const;

private:
    std::vector<Achado> achados_;
};

// The report for a person: a line a finding, then a summary line.
QString emTexto(const Relatorio& relatorio);
// The same findings as a JSON document.
QByteArray emJson(const Relatorio& relatorio);

} // namespace verificacao
