// The programs' fixed texts and times, as the tests expect them of ours and
// sinais-check of a student's: a line without its newline, a formatted text
// with its number put in. Blanks at the end and doubled blanks are the
// programs' own. The one place they are written down.
#pragma once

#include <string>

namespace texts {

// Seconds a line may come early or late, on a loaded machine.
inline constexpr double kTolerance = 0.35;

namespace resiste {
inline const std::string kNarration = "AlO Mundo Cruel! Voo dormir por  1 segundo.";
inline const std::string kOuch1 = "Ah, Ah, Ah-  Eu nAo morro com : 2 ";
inline const std::string kOuch2 = "Peno menos, da primeira vez. Tente denovo..";
}  // namespace resiste

// Both alarm programs: the loop, the alarm report, the first value.
namespace alarme {
inline const std::string kLoop = "Vai entrar num loop infinito (CTRL-C para acabar)";
inline const std::string kPass1 = "Estou num loop infinito";
inline const std::string kPass2 = "CTRL-C para me matar";
inline const std::string kReport = "O sinal 14 foi recebido: SIGALRM";
inline std::string returned(long n) { return "Valor retornado pela funcao alarm(): " + std::to_string(n); }
}  // namespace alarme

namespace simples {
inline const std::string kFirst = "Gerando o alarme em 5s";
}  // namespace simples

namespace rearmado {
inline const std::string kFirst = "Gerando o alarme em 10s";
inline const std::string kSleep = "Vou dormir por 3s";
inline const std::string kRearm = "Se passaram 3s. Agora vou armar um alarme para 5s";
inline const std::string kBack = "Vontando para o programa principal";
inline const std::string kInt1 = "Recepcao do sinal 2: SIGINT";
inline const std::string kInt2 = "Por isto vou morrer!";
inline std::string returned_again(long n) { return "Novo valor retornado pela funcao alarm(): " + std::to_string(n); }
}  // namespace rearmado

namespace alvo {
inline const std::string kSleeping = "Vou dormir por 2 segundos e esperar que alguem me mata ";
inline std::string pid_line(long pid) { return "Meu pid e: " + std::to_string(pid) + " "; }
}  // namespace alvo

// exterminador's output, newlines included, and its diagnostics on stderr.
namespace exterminador {
inline const std::string kBanner = "Eu sou um programa matador de programa \n";
inline const std::string kPrompt = "Digite o pid do processo que deve morrer: ";
inline const std::string kLast = "\nAgora posso morrer\n";
inline std::string announce(long pid) { return "\n Vou matar o processo " + std::to_string(pid) + " \n"; }
inline const std::string kNoNumber = "nenhum numero de processo foi digitado";
inline const std::string kNotPositive = "o numero do processo deve ser maior que zero";
inline const std::string kTooLarge = "numero de processo fora dos limites";
inline std::string no_process(long pid) { return "nenhum processo tem o numero " + std::to_string(pid); }
inline std::string no_permission(long pid) { return "sem permissao para matar o processo " + std::to_string(pid); }
inline std::string diagnostic(const std::string &text) { return "exterminador: " + text + "\n"; }
}  // namespace exterminador

namespace pai_e_filho {
inline const std::string kFirst = "O alarme foi disparado. ";
inline const std::string kChild1 = "            Execucao do Filho- vai dormir por 5 segundos";
inline const std::string kChild2 = "            Execucao do Filho- filho vai morrer";
inline const std::string kParent1 = "Pai esperando pelo Sinal de alarme desligar (5s).";
inline const std::string kParent2 = " Apos a funcao signal()";
inline const std::string kHandler = "Alarme foi desligado. ";
inline const std::string kParentLast = "O sinal de alarme chegou ao Pai .";
}  // namespace pai_e_filho

}  // namespace texts
