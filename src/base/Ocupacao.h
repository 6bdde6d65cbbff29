#pragma once
// When the window's thread is held away from the message loop: a database operation, the wait
// after a lost connection. A turnstile's bytes that come meanwhile wait in the system until the
// thread can take them, and the system's stamp cannot always tell how long they waited (one
// receive may take bytes of different ages; some systems stamp nothing). So whoever keeps a socket
// is told when such a stretch begins and ends, and notes whether its socket was still empty then:
// bytes taken after a stretch came at the earliest when the socket was last seen empty.
#include <cstdint>

namespace ocupacao {

// Milliseconds on a clock that only goes forward.
int64_t agoraMs();

// One piece of work that holds the thread; pieces inside one another are one stretch.
class Trecho {
public:
    Trecho();
    ~Trecho();
    Trecho(const Trecho&) = delete;
    Trecho& operator=(const Trecho&) = delete;
};

// True while a stretch holds the thread.
bool emCurso();
// True when the thread was held at some moment after desdeMs (or is held now): bytes taken now
// may then have come at any moment since.
bool ocupadaDesde(int64_t desdeMs);

// Told at the beginning and at the end of every stretch, with that moment.
class Observador {
public:
    virtual void olhar(int64_t agoraMs) = 0;

protected:
    Observador();
    ~Observador();
    Observador(const Observador&) = delete;
    Observador& operator=(const Observador&) = delete;
};

} // namespace ocupacao
