// English and Brazilian Portuguese, side by side: one row per enum value.
#include "words.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace check {

namespace {

// Both members point to string literals, which live as long as the program. That is why pick() can
// return one of them even when the Pair itself was a temporary built in the call.
struct Pair {
    const char *en;
    const char *pt;
};

// The check is the key that title() searches for, so a row is tied to its enum value by that field
// and not by its place in the table.
struct TitleRow {
    Check check;
    Pair words;
};

// Rows are found by value, so their order is free: the whole-lines and pipe checks stand at the
// end, apart from their programs' other rows. Nothing here makes the compiler notice a missing
// row; title() throws when such a check is first asked for. Were a check listed twice, the first
// row would win. Adding a check means adding its row here, in both languages.
const TitleRow kTitles[] = {
    {Check::resiste_build, {"compiles", "compila"}},
    {Check::resiste_narration, {"prints its line at once, then again and again", "imprime sua linha logo, e de novo a cada volta"}},
    {Check::resiste_rhythm, {"one line at once, then one a second", "uma linha logo, depois uma por segundo"}},
    {Check::resiste_report, {"the first Ctrl-C is reported with its two lines", "o primeiro Ctrl-C é relatado com suas duas linhas"}},
    {Check::resiste_report_at_once, {"the report comes at once, and the next line right after it", "o relato vem na hora, e a linha seguinte logo depois"}},
    {Check::resiste_survives_first, {"survives the first Ctrl-C", "sobrevive ao primeiro Ctrl-C"}},
    {Check::resiste_second_ends, {"the second Ctrl-C ends it at once, by SIGINT, without a word", "o segundo Ctrl-C o encerra na hora, por SIGINT, sem dizer nada"}},
    {Check::resiste_inherited_ignore, {"started with SIGINT ignored, it still catches the first and dies of the second", "iniciado com SIGINT ignorado, ainda pega o primeiro e morre com o segundo"}},
    {Check::resiste_safety, {"its handler calls only async-signal-safe functions", "seu tratador só chama funções seguras em sinais (async-signal-safe)"}},
    {Check::resiste_contained, {"stays within the sandbox's limits", "fica dentro dos limites da caixa de areia"}},
    {Check::resiste_leftover, {"leaves no process running", "não deixa processo rodando"}},

    {Check::simples_build, {"compiles", "compila"}},
    {Check::simples_header, {"the first three texts, with 0 as alarm()'s value", "os três primeiros textos, com 0 como valor de alarm()"}},
    {Check::simples_loop, {"the loop's two lines, pass after pass", "as duas linhas do loop, volta após volta"}},
    {Check::simples_report, {"the alarm is reported once, after the fourth pass", "o alarme é relatado uma vez, depois da quarta volta"}},
    {Check::simples_alarm_at_5, {"the alarm comes 5 seconds after the start", "o alarme chega 5 segundos depois do início"}},
    {Check::simples_rhythm, {"one pass a second, and the fifth at once after the report", "uma volta por segundo, e a quinta logo depois do relato"}},
    {Check::simples_outside_alarm, {"a SIGALRM from outside is reported at once and leaves the alarm clock alone", "um SIGALRM de fora é relatado na hora e não mexe no despertador"}},
    {Check::simples_pending_alarm, {"an alarm left pending at the start: its seconds are printed, and it never comes", "um alarme já pendente no início: seus segundos são impressos, e ele nunca chega"}},
    {Check::simples_ctrl_c, {"Ctrl-C ends it at once, by SIGINT", "Ctrl-C o encerra na hora, por SIGINT"}},
    {Check::simples_safety, {"its handler calls only async-signal-safe functions", "seu tratador só chama funções seguras em sinais (async-signal-safe)"}},
    {Check::simples_contained, {"stays within the sandbox's limits", "fica dentro dos limites da caixa de areia"}},
    {Check::simples_leftover, {"leaves no process running", "não deixa processo rodando"}},

    {Check::rearmado_build, {"compiles", "compila"}},
    {Check::rearmado_header, {"the first three texts, with 0 as alarm()'s value", "os três primeiros textos, com 0 como valor de alarm()"}},
    {Check::rearmado_rearm, {"re-armed: the three texts, with the 7 seconds that were left", "rearmado: os três textos, com os 7 segundos que sobravam"}},
    {Check::rearmado_rearm_at_3, {"re-arms 3 seconds after the start", "rearma 3 segundos depois do início"}},
    {Check::rearmado_report, {"the alarm is reported once with its two lines, after the fourth pass", "o alarme é relatado uma vez com suas duas linhas, depois da quarta volta"}},
    {Check::rearmado_alarm_at_8, {"the alarm comes 8 seconds after the start, and nothing at 10", "o alarme chega 8 segundos depois do início, e nada aos 10"}},
    {Check::rearmado_interrupt, {"Ctrl-C is reported with its two lines", "Ctrl-C é relatado com suas duas linhas"}},
    {Check::rearmado_interrupt_status, {"after the Ctrl-C report it ends with status 1", "depois do relato do Ctrl-C termina com status 1"}},
    {Check::rearmado_interrupt_in_wait, {"Ctrl-C in the 3-second wait: the report at once, status 1, no re-arming", "Ctrl-C na espera de 3 segundos: relato na hora, status 1, sem rearmar"}},
    {Check::rearmado_outside_alarm_in_wait, {"a SIGALRM from outside in the 3-second wait ends the wait early", "um SIGALRM de fora na espera de 3 segundos encerra a espera antes"}},
    {Check::rearmado_pending_alarm, {"an alarm left pending at the start: its seconds are printed first", "um alarme já pendente no início: seus segundos são impressos primeiro"}},
    {Check::rearmado_safety, {"its handlers call only async-signal-safe functions", "seus tratadores só chamam funções seguras em sinais (async-signal-safe)"}},
    {Check::rearmado_contained, {"stays within the sandbox's limits", "fica dentro dos limites da caixa de areia"}},
    {Check::rearmado_leftover, {"leaves no process running", "não deixa processo rodando"}},

    {Check::alvo_build, {"compiles", "compila"}},
    {Check::alvo_texts, {"prints its own process number and the sleep line, the same on every pass", "imprime o próprio número de processo e a linha do sono, iguais a cada volta"}},
    {Check::alvo_rhythm, {"the two texts at once, then every 2 seconds", "os dois textos logo, depois a cada 2 segundos"}},
    {Check::alvo_sigkill, {"SIGKILL ends it at once, mid-sleep, without a word", "SIGKILL o encerra na hora, no meio do sono, sem dizer nada"}},
    {Check::alvo_ctrl_c, {"Ctrl-C ends it at once, by SIGINT", "Ctrl-C o encerra na hora, por SIGINT"}},
    {Check::alvo_contained, {"stays within the sandbox's limits", "fica dentro dos limites da caixa de areia"}},
    {Check::alvo_leftover, {"leaves no process running", "não deixa processo rodando"}},

    {Check::exterminador_build, {"compiles", "compila"}},
    {Check::exterminador_prompt, {"the banner and the prompt are on the screen before it reads", "a apresentação e o pedido estão na tela antes da leitura"}},
    {Check::exterminador_kills, {"sends SIGKILL to the number typed, once, and to no one else", "envia SIGKILL ao número digitado, uma vez, e a mais ninguém"}},
    {Check::exterminador_texts, {"announces the number and says its last line", "anuncia o número e diz sua última linha"}},
    {Check::exterminador_status, {"ends with status 0", "termina com status 0"}},
    {Check::exterminador_number_forms, {"reads the number as scanf(\"%d\") does: blanks, a sign, leading zeros, what follows", "lê o número como scanf(\"%d\"): brancos, sinal, zeros à esquerda, o que vem depois"}},
    {Check::exterminador_bad_input, {"sends no signal for 0, a negative number or no number", "não envia sinal para 0, número negativo ou nenhum número"}},
    {Check::exterminador_out_of_range, {"sends no signal to a number it did not read (one beyond an int)", "não envia sinal a um número que não leu (um além de um int)"}},
    {Check::exterminador_own_number, {"its own number: it dies of its own SIGKILL before the last line", "o próprio número: morre com o próprio SIGKILL antes da última linha"}},
    {Check::exterminador_ctrl_c, {"Ctrl-C at the prompt ends it by SIGINT, and sends nothing", "Ctrl-C no pedido o encerra por SIGINT, sem enviar nada"}},
    {Check::exterminador_contained, {"stays within the sandbox's limits", "fica dentro dos limites da caixa de areia"}},
    {Check::exterminador_leftover, {"leaves no process running", "não deixa processo rodando"}},

    {Check::pai_build, {"compiles", "compila"}},
    {Check::pai_lines, {"the ten lines, each once, in each process's order", "as dez linhas, cada uma uma vez, na ordem de cada processo"}},
    {Check::pai_wakes_at_5, {"the child wakes its parent 5 seconds after the start", "o filho acorda o pai 5 segundos depois do início"}},
    {Check::pai_quiet, {"nothing is printed during the 5 seconds", "nada é impresso durante os 5 segundos"}},
    {Check::pai_exits, {"parent and child end with status 0", "pai e filho terminam com status 0"}},
    {Check::pai_ctrl_c, {"Ctrl-C during the 5 seconds ends both by SIGINT", "Ctrl-C durante os 5 segundos encerra os dois por SIGINT"}},
    {Check::pai_outside_alarm, {"a SIGALRM from outside wakes the parent at once", "um SIGALRM de fora acorda o pai na hora"}},
    {Check::pai_orphan, {"a child whose parent has gone signals no one", "um filho cujo pai já se foi não sinaliza ninguém"}},
    {Check::pai_safety, {"its handler calls only async-signal-safe functions", "seu tratador só chama funções seguras em sinais (async-signal-safe)"}},
    {Check::pai_contained, {"stays within the sandbox's limits", "fica dentro dos limites da caixa de areia"}},
    {Check::pai_leftover, {"leaves no process running", "não deixa processo rodando"}},

    {Check::resiste_whole_lines, {"a report that lands while main is printing a line leaves both whole", "um relato que chega enquanto main imprime uma linha deixa as duas inteiras"}},
    {Check::simples_whole_lines, {"an alarm report that lands while main is printing a line leaves both whole", "um relato de alarme que chega enquanto main imprime uma linha deixa as duas inteiras"}},
    {Check::rearmado_whole_lines, {"Ctrl-C while main is printing a line: that line comes whole, then the report, and status 1", "Ctrl-C enquanto main imprime uma linha: essa linha sai inteira, depois o relato, e status 1"}},
    {Check::rearmado_interrupt_on_pipe, {"on a pipe, the end by Ctrl-C still delivers every line printed before it", "num pipe, o fim pelo Ctrl-C ainda entrega toda linha impressa antes dele"}},
    {Check::exterminador_texts_on_pipe, {"on pipes, its four texts come in order", "em pipes, seus quatro textos saem em ordem"}},
    {Check::pai_lines_on_pipe, {"on a pipe, every line of both processes is delivered, in each one's order", "num pipe, toda linha dos dois processos é entregue, na ordem de cada um"}},
};

// Keyed like TitleRow: hint() compares the first field and hands out one of the two texts.
struct HintRow {
    Hint hint;
    Pair words;
};

// Hint::none needs its row of empty texts: hint() then returns an empty string, and the text
// report leaves the hint line out. Without that row, asking for the words of a result that has no
// hint would throw. The words here are whole sentences, printed as they stand after the label, and
// hold no newline of their own.
const HintRow kHints[] = {
    {Hint::none, {"", ""}},
    {Hint::unsafe_in_handler,
     {"printf, puts, malloc, exit and the rest of stdio are not async-signal-safe: a signal that lands while main is inside one of them can corrupt or lose output, or hang. Write the text with write(2) in the handler, and where it must end the program, end it with _exit.",
      "printf, puts, malloc, exit e o resto de stdio não são seguros em sinais: um sinal que chega enquanto main está dentro de um deles pode corromper ou perder a saída, ou travar. Escreva o texto com write(2) no tratador e, onde ele deve encerrar o programa, encerre com _exit."}},
    {Hint::default_not_restored,
     {"The handler must give SIGINT back its default action (signal(SIGINT, SIG_DFL)) so that the second Ctrl-C ends the program.",
      "O tratador deve devolver ao SIGINT a sua ação padrão (signal(SIGINT, SIG_DFL)) para que o segundo Ctrl-C encerre o programa."}},
    {Hint::stdio_buffered,
     {"Lines that came late or never most likely waited in stdio's buffer: on a terminal every line must be out once it is complete. Do not change stdout's buffering (setvbuf), or write with write(2).",
      "Linhas que vieram tarde ou nunca vieram provavelmente ficaram esperando no buffer de stdio: no terminal cada linha deve sair assim que completa. Não mude o buffer de stdout (setvbuf), ou escreva com write(2)."}},
    {Hint::prompt_not_flushed,
     {"The prompt has no newline, so it waits in stdio's buffer: read with scanf (which flushes it first), or call fflush(stdout) before reading.",
      "O pedido não tem quebra de linha, então fica no buffer de stdio: leia com scanf (que o esvazia antes), ou chame fflush(stdout) antes de ler."}},
    {Hint::wrong_target,
     {"The signal went to another process than the one it was meant for: look at the number given to kill().",
      "O sinal foi para outro processo que não o pretendido: veja o número passado a kill()."}},
    {Hint::alarm_seconds,
     {"The alarm came at another time: look at the seconds given to alarm().",
      "O alarme veio em outro momento: veja os segundos passados a alarm()."}},
    {Hint::wait_resumed,
     {"A wait that a handler cut short must not be resumed: sleep() returns early with the seconds left; do not sleep them again.",
      "Uma espera que um tratador interrompeu não deve ser retomada: sleep() volta antes com os segundos que faltam; não durma de novo."}},
    {Hint::handler_not_installed,
     {"The signal acted by its default action: install the handler (signal or sigaction) before the first line is printed.",
      "O sinal agiu pela ação padrão: instale o tratador (signal ou sigaction) antes de imprimir a primeira linha."}},
    {Hint::handler_too_late,
     {"The handler must be installed before the first line, and in pai_e_filho by the parent after the fork.",
      "O tratador deve ser instalado antes da primeira linha, e em pai_e_filho pelo pai depois do fork."}},
    {Hint::no_exit_status,
     {"The program must end with exit() and exactly the status asked for, and not by a signal's default action.",
      "O programa deve terminar com exit() e exatamente o status pedido, e não pela ação padrão de um sinal."}},
    {Hint::scanf_overflow,
     {"scanf(\"%d\") does not check the range: 4294967297 becomes 1. Read the number with strtol and refuse what does not fit in an int.",
      "scanf(\"%d\") não confere o intervalo: 4294967297 vira 1. Leia o número com strtol e recuse o que não cabe num int."}},
    {Hint::signal_for_bad_input,
     {"kill() with 0 signals your whole process group, with -1 every process you may signal: call it only for a number greater than zero that was read.",
      "kill() com 0 sinaliza todo o seu grupo de processos, com -1 todos os processos que você pode sinalizar: chame-o só para um número maior que zero que foi lido."}},
    {Hint::ignored_inherited,
     {"Install the handler whatever disposition SIGINT had at the start, and give back SIG_DFL, not the disposition you found.",
      "Instale o tratador qualquer que seja a disposição de SIGINT no início, e devolva SIG_DFL, não a disposição encontrada."}},
    {Hint::no_compiler,
     {"No C or C++ compiler was found (cc, c++): install gcc or g++, or give the checker an executable.",
      "Nenhum compilador C ou C++ foi encontrado (cc, c++): instale gcc ou g++, ou dê ao verificador um executável."}},
    {Hint::lost_with_exit,
     {"A line main had given to stdio was still in its buffer when the program ended, and was lost: _exit (and a signal's default action) does not empty stdio's buffer, and on a pipe stdio holds whole lines too. Write main's lines with write(2) as well; or keep stdio, hold the signal blocked while main prints (sigprocmask) and flush each line (fflush).",
      "Uma linha que main já tinha entregado a stdio ainda estava no buffer quando o programa terminou, e se perdeu: _exit (e a ação padrão de um sinal) não esvazia o buffer de stdio, e num pipe stdio guarda também linhas inteiras. Escreva também as linhas de main com write(2); ou mantenha stdio, bloqueie o sinal enquanto main imprime (sigprocmask) e esvazie cada linha (fflush)."}},
    {Hint::sleep_seconds,
     {"The first line came on time and the next ones at another rhythm: look at the seconds given to sleep(), and at what else main waits for.",
      "A primeira linha veio na hora e as seguintes em outro ritmo: veja os segundos passados a sleep(), e o que mais main espera."}},
    {Hint::orphan_adopted,
     {"Once its parent has ended, the child is adopted by another process, and getppid() names that one: the signal went to it. Take the parent's number (getpid()) before the fork, and send only while getppid() still gives that number.",
      "Quando o pai já terminou, o filho é adotado por outro processo, e getppid() passa a dar o número deste: o sinal foi para ele. Guarde o número do pai (getpid()) antes do fork, e envie só enquanto getppid() ainda der esse número."}},
    {Hint::last_line_newline,
     {"The announcement ends with one newline, and the empty line after it is the start of the last line (\"\\nAgora posso morrer\"), which never comes when the program kills itself.",
      "O anúncio termina com uma só quebra de linha, e a linha vazia depois dele é o começo da última linha (\"\\nAgora posso morrer\"), que nunca sai quando o programa mata a si mesmo."}},
    {Hint::report_closed,
     {"Close only the descriptors your program opened (not every one, as a loop up to the limit or close_range does): the checker sees your handlers' calls through one, and cannot judge them without it.",
      "Feche só os descritores que o seu programa abriu (não todos, como um laço até o limite ou close_range faz): o verificador vê as chamadas dos seus tratadores por um deles, e sem ele não as pode julgar."}},
    {Hint::compile_stopped,
     {"The compiler was stopped by a limit of the sandbox: look for an #include of something that is not a source file (a device, a huge file), or code that makes the compiler work without end.",
      "O compilador foi parado por um limite da caixa de areia: procure um #include de algo que não é um arquivo-fonte (um dispositivo, um arquivo enorme), ou código que faz o compilador trabalhar sem fim."}},
};

// Every language but Portuguese falls to English, so a third Lang value would read as English
// until Pair and this choice are extended.
const char *pick(Lang lang, const Pair &p) { return lang == Lang::pt ? p.pt : p.en; }

}  // namespace

// Takes the language from the locale variables in the order POSIX gives them for messages: LC_ALL
// overrides LC_MESSAGES, which overrides LANG. It reads the environment directly and does not
// depend on setlocale having been called.
Lang lang_from_environment()
{
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *v = getenv(var);
        // The first variable with a value decides, even when that value is not Portuguese:
        // LC_ALL=C with LANG=pt_BR.UTF-8 gives English. A variable set to the empty string counts
        // as unset and the search goes on. Only the first two letters are compared, so pt_BR and
        // pt_PT both give Portuguese.
        if (v != nullptr && *v != '\0')
            return strncmp(v, "pt", 2) == 0 ? Lang::pt : Lang::en;
    }
    // Reached when none of the three is set to anything.
    return Lang::en;
}

// The result is a literal, so the caller has nothing to free. Its two letters are language codes
// and are not themselves translated.
const char *name(Lang lang) { return lang == Lang::pt ? "pt" : "en"; }

// Searches the table from the top for the check's row and picks the text of the language this
// object was made with. one_result() calls it for every result, passed or failed, so each check
// that can appear in a report needs a row.
std::string Words::title(Check c) const
{
    for (const TitleRow &r : kTitles)
        if (r.check == c)
            return pick(lang_, r.words);
    // A missing row is a mistake in the table and not something a student's program can cause,
    // hence logic_error. Throwing makes it show at once, where an empty title would slip into the
    // report.
    throw std::logic_error("a check with no title");
}

// Works as title() does, on the other table. The text report asks for it only when the check
// failed.
std::string Words::hint(Hint h) const
{
    for (const HintRow &r : kHints)
        if (r.hint == h)
            return pick(lang_, r.words);
    // Hint::none does not end here, since it has a row; only a value left out of the table does.
    throw std::logic_error("a hint with no words");
}

// A note can go with a passed check, and two of these texts explain why it passed in spite of what
// its handler calls. Unlike title() and hint(), this one throws for no value: what has no text
// gives an empty string, which the text report drops.
std::string Words::note(Note n) const
{
    switch (n) {
    case Note::none: return "";
    case Note::exit_with_signal_blocked:
        // The braces build a temporary Pair, gone at the end of the statement; the text returned
        // is a std::string copied from the literal.
        return pick(lang_, {"A handler calls exit, which is not async-signal-safe; it passes because main holds that signal blocked over every unsafe call.",
                            "Um tratador chama exit, que não é seguro em sinais; passa porque main mantém esse sinal bloqueado em toda chamada insegura."});
    case Note::unsafe_never_interrupted:
        return pick(lang_, {"A handler calls a function that is not async-signal-safe; it passes because its signal never landed inside an unsafe call (main holds it blocked over each one, or makes none). write(2) in the handler is safer still.",
                            "Um tratador chama uma função que não é segura em sinais; passa porque seu sinal nunca caiu dentro de uma chamada insegura (main o mantém bloqueado em cada uma, ou não faz nenhuma). write(2) no tratador é ainda mais seguro."});
    case Note::not_checked_sanitized:
        return pick(lang_, {"Not checked: the program is built with a sanitizer, whose runtime owns malloc.",
                            "Não verificado: o programa foi compilado com um sanitizador, cujo runtime é dono de malloc."});
    }
    // Reached only by a value that is none of the enumerators. The switch has no default on
    // purpose of none being needed: each case returns.
    return "";
}

// These are fragments, without a capital or a full stop, because fact() sets them inside longer
// text: after "stopped: " for a build, and joined by "; " for the limits a program hit. A new
// wording has to read well in both places.
std::string Words::limit(Limit l) const
{
    switch (l) {
    case Limit::processes: return pick(lang_, {"too many processes (a fork without end?)", "processos demais (um fork sem fim?)"});
    case Limit::cpu: return pick(lang_, {"its CPU time ran out (a busy loop?)", "o tempo de CPU acabou (um laço ocupado?)"});
    case Limit::file_size: return pick(lang_, {"a file grew too large", "um arquivo cresceu demais"});
    case Limit::memory: return pick(lang_, {"it asked for too much memory", "pediu memória demais"});
    case Limit::disk: return pick(lang_, {"the temporary folder filled up", "a pasta temporária encheu"});
    case Limit::outside_signal: return pick(lang_, {"it signalled processes that are not its own (kill with 0 or -1)", "sinalizou processos que não são seus (kill com 0 ou -1)"});
    case Limit::time: return pick(lang_, {"it was still running when its time was up, and was killed", "ainda rodava quando seu tempo acabou, e foi morto"});
    }
    return "";
}

// The fixed words of a report. The text report measures the four labels (expected, got, hint,
// note) to line up its columns, so a longer word here widens the column without any other change.
// It counts bytes, and an accented letter takes two in UTF-8, so an accented label would be padded
// one blank short.
std::string Words::say(Say s) const
{
    switch (s) {
    case Say::expected: return pick(lang_, {"expected", "esperado"});
    case Say::actual: return pick(lang_, {"got", "obtido"});
    case Say::hint: return pick(lang_, {"hint", "dica"});
    case Say::note: return pick(lang_, {"note", "nota"});
    // The same in both languages, so no Pair is needed.
    case Say::passed: return "ok";
    case Say::failed: return pick(lang_, {"FAILED", "FALHOU"});
    // write_text() puts the number of passed checks in place of %1 and the number of all results
    // in place of %2. A translation may place them in either order but must keep both, each once,
    // since only the first occurrence is filled in.
    case Say::summary: return pick(lang_, {"%1 of %2 checks passed", "%1 de %2 verificações passaram"});
    case Say::compiled: return pick(lang_, {"compiled with", "compilado com"});
    case Say::no_files: return pick(lang_, {"not found", "não encontrado"});
    case Say::checking: return pick(lang_, {"checking", "verificando"});
    }
    return "";
}

// Makes the bytes a program printed readable in a report, so that a missing newline or a blank too
// many can be seen. For example "a b", a tab and a newline come out as a·b→↵ followed by a real
// line break. The marks are written as UTF-8 bytes.
std::string visible(const std::string &bytes)
{
    std::string out;
    // Goes byte by byte. Bytes from 0x80 up pass unchanged, which keeps accented letters in UTF-8
    // whole. The cast to unsigned char in the control test is needed for that: where char is
    // signed such a byte is negative, would count as less than 0x20, and would be broken into
    // escapes.
    for (char c : bytes)
        if (c == ' ')
            out += "\xc2\xb7";          // ·
        else if (c == '\n')
            out += "\xe2\x86\xb5\n";    // ↵ and the newline itself
        else if (c == '\t')
            out += "\xe2\x86\x92";      // →
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            // Room for the four characters of an escape and the closing null. A carriage return
            // becomes \x0d, an escape byte \x1b, and a null byte \x00, since the loop runs over
            // the string's size and does not stop at a null.
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
            out += hex;
        } else
            out += c;
    return out;
}

namespace {

// A time with two decimals and its unit, with the decimal comma in Portuguese: 1.5 gives "1.50 s"
// or "1,50 s".
std::string seconds(Lang lang, double t)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%.2f s", t);
    std::string s = buf;
    if (lang == Lang::pt)
        s[s.find('.')] = ',';
    return s;
}

// sigabbrev_np gives the name without its prefix, "INT" for SIGINT, so "SIG" is put before it. For
// a number that has no abbreviation it returns null, and the number itself is shown.
std::string signal_name(int sig)
{
    const char *abbrev = sigabbrev_np(sig);
    return abbrev != nullptr ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

// Joins several lambdas into one object by inheriting from each of them. The using line brings all
// their call operators into one overload set, so std::visit picks the lambda whose parameter fits
// the alternative the variant holds.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
// Lets Overload{...} work out its bases from the lambdas given to it. C++17 does not deduce this
// for an aggregate by itself, and a lambda's type cannot be written out by hand.
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

// The signal is looked at first, so the status counts only when the signal is 0. An Ending with
// signal 9 reads "killed by SIGKILL"; one with signal 0 and status 1 reads "exit status 1".
std::string Words::ending(const Ending &e) const
{
    if (e.signal != 0)
        return pick(lang_, {"killed by ", "morto por "}) + signal_name(e.signal);
    return pick(lang_, {"exit status ", "status de saída "}) + std::to_string(e.status);
}

// Written as the call would stand in the program's source, and so the same in both languages: pid
// 1234 and signal 9 give "kill(1234, SIGKILL)".
std::string Words::send(const Send &s) const
{
    return "kill(" + std::to_string(s.pid) + ", " + signal_name(s.signal) + ")";
}

// Turns what was expected or seen into words, one lambda for each kind of Fact. A kind added to
// the variant without a lambda here fails to compile. An empty result, as for std::monostate,
// makes the text report leave the line out, so kinds where "nothing" is itself an answer say so in
// words.
std::string Words::fact(const Fact &f) const
{
    // A local copy for the lambdas that call pick(). Those that capture by reference also reach
    // this object, which is how they call ending(), send() and limit().
    const Lang lang = lang_;
    // std::visit needs the same return type from every lambda. That is why the ones that return a
    // literal from pick() wrap it in std::string.
    return std::visit(
        Overload{
            [](const std::monostate &) { return std::string(); },
            [](const Text &t) { return visible(t.bytes); },
            [&](const Lines &l) {
                // An empty list must still say something: expecting no line, or getting none, is a
                // finding, and an empty text would drop it from the report.
                if (l.lines.empty())
                    return std::string(pick(lang, {"no line", "nenhuma linha"}));
                std::string out;
                // The newline is added before visible() runs, so each line ends in its mark and a
                // real break. The result thus ends in a newline already, and the text report adds
                // no second one.
                for (const std::string &line : l.lines)
                    out += visible(line + "\n");
                return out;
            },
            [&](const Moment &m) {
                // The tolerance is shown only when there is one: 5 with 0.25 gives "5.00 s ± 0.25
                // s", and 5 with 0 gives "5.00 s". The escaped bytes are the plus-minus sign in
                // UTF-8.
                return m.tolerance > 0 ? seconds(lang, m.at) + " \xc2\xb1 " + seconds(lang, m.tolerance)
                                       : seconds(lang, m.at);
            },
            [&](const Never &) { return std::string(pick(lang, {"nothing", "nada"})); },
            [&](const End &e) {
                // No ending means that the program had not ended, which is different from an
                // ending with status 0.
                return e.ending ? ending(*e.ending) : std::string(pick(lang, {"still running", "ainda rodando"}));
            },
            [&](const Sends &s) {
                // The signals are listed in the order they are held, parted by commas. With none,
                // the words "no signal sent" stand in, so that the line appears both where silence
                // was expected and where it was what happened.
                std::string out;
                for (const Send &one : s.sends)
                    out += (out.empty() ? "" : ", ") + send(one);
                return out.empty() ? std::string(pick(lang, {"no signal sent", "nenhum sinal enviado"})) : out;
            },
            [&](const UnsafeCalls &u) { return unsafe_calls(u); },
            [&](const Build &b) {
                // The build's output is kept as it came, without visible(): its blanks and line
                // breaks are for reading and are not being compared. The limits that stopped the
                // build follow, each closed by a newline.
                std::string out = b.output;
                for (Limit one : b.stopped)
                    out += pick(lang, {"stopped: ", "parado: "}) + limit(one) + "\n";
                return out;
            },
            [&](const Limits &l) {
                // All the limits that were hit go on one line. With none the text is empty, and
                // the report shows no line for it.
                std::string out;
                for (Limit one : l.hit)
                    out += (out.empty() ? "" : "; ") + limit(one);
                return out;
            },
            [&](const Count &c) {
                // One wording serves every number, so 1 and 3 need no separate forms in either
                // language.
                return std::to_string(c.n) + pick(lang, {" process(es) still running", " processo(s) ainda rodando"});
            },
            [&](const Unobserved &) {
                return std::string(pick(lang, {"could not be observed: the program closed or replaced the descriptor "
                                               "the checker's library reports through, and was stopped",
                                               "não pôde ser observado: o programa fechou ou trocou o descritor pelo "
                                               "qual a biblioteca do verificador relata, e foi parado"}));
            },
        },
        f);
}

// One line a handler: the functions it called, and what of main's its
// signal can interrupt.
std::string Words::unsafe_calls(const UnsafeCalls &u) const
{
    // Calls are grouped by handler and signal together, so one function installed for two signals
    // gets two lines. With calls (h, SIGINT, printf), (g, SIGALRM, puts) and (h, SIGINT, exit),
    // the first pass gathers printf and exit, the second puts, and the third entry is skipped as
    // already said.
    std::string out;
    // One flag for each call, all false at first; a call is marked once it has gone into a line,
    // and so is never reported twice.
    std::vector<bool> said(u.calls.size());
    for (size_t i = 0; i < u.calls.size(); ++i) {
        if (said[i])
            continue;
        // The first call of a group speaks for it: unsafe_call() takes from it the handler, the
        // signal and what of main's can be interrupted.
        const UnsafeCall &c = u.calls[i];
        std::vector<std::string> functions;
        // Starts at i itself, so the group always holds at least its first call, and functions is
        // never empty. Earlier entries need no second look, since each of them is already marked
        // by now.
        for (size_t j = i; j < u.calls.size(); ++j)
            if (!said[j] && u.calls[j].handler == c.handler && u.calls[j].signal == c.signal) {
                said[j] = true;
                functions.push_back(u.calls[j].function);
            }
        // The newline goes between lines and not after the last. The text report's indented() then
        // lines up the following handlers under the first and closes the text.
        out += (out.empty() ? "" : "\n") + unsafe_call(c, functions);
    }
    return out;
}

// Builds one sentence, such as "the handler on_int (of SIGINT) calls printf and exit, and the
// signal can come while main is inside malloc". The pieces are joined in the same order in both
// languages, so a translated piece has to fit between its neighbours, blanks included.
std::string Words::unsafe_call(const UnsafeCall &c, const std::vector<std::string> &functions) const
{
    // The handler's name may be empty, and the sentence then speaks of "a handler" and relies on
    // the signal to tell which one.
    const std::string handler = c.handler.empty() ? pick(lang_, {"a handler", "um tratador"})
                                                  : pick(lang_, {"the handler ", "o tratador "}) + c.handler;
    std::string out = handler + pick(lang_, {" (of ", " (de "}) + signal_name(c.signal) + pick(lang_, {") calls ", ") chama "});
    for (size_t i = 0; i < functions.size(); ++i) {
        // The order of the tests matters: the first function gets no separator even when it is
        // also the last. Three functions read "a, b and c", two read "a and b".
        out += i == 0 ? "" : i + 1 == functions.size() ? pick(lang_, {" and ", " e "}) : ", ";
        out += functions[i];
        // A student who wrote printf would look for puts in the source and not find it, so the
        // words in brackets name the call to look for. A compiler may likewise turn the printing
        // of a single character into putchar.
        if (functions[i] == "puts" || functions[i] == "putchar")   // what a compiler makes of printf("...\n")
            out += pick(lang_, {" (or printf, which the compiler turned into it)", " (ou printf, que o compilador transformou nela)"});
    }
    // The last clause appears only when an interrupted function is recorded; otherwise the
    // sentence ends with the list of calls.
    if (!c.interrupted.empty())
        out += pick(lang_, {", and the signal can come while main is inside ",
                            ", e o sinal pode chegar enquanto main está dentro de "}) + c.interrupted;
    return out;
}

}  // namespace check
